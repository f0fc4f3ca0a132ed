/* Command composer: result codes, model header and format type, the composer's requests and their entry points (composer library). */
#ifndef VEXO_COMCOM_H
#define VEXO_COMCOM_H

#include <stdint.h>

#include "vexo_api.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
