/* Printer database: format and struct types, keys, combined and separated queries, model name data, group and change information (composer library). */
#ifndef VEXO_QXSPTSRC_H
#define VEXO_QXSPTSRC_H

#include <stdint.h>

#include "vexo_api.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
