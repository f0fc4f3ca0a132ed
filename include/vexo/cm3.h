/* Resource tables of the model data file: header information, keyed and chained search, table switching (composer library). */
#ifndef VEXO_CM3_H
#define VEXO_CM3_H

#include <stdint.h>

#include "vexo_api.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
