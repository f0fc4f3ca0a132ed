/* Raster conversion primitives: PackBits compression, multi-level dot pattern expansion and the edge search of a pixel line (output library). */
#ifndef VEXO_QXRASTER_H
#define VEXO_QXRASTER_H

#include <stdint.h>

#include "vexo_api.h"

VEXO_BEGIN_DECLS

VEXO_END_DECLS

#endif
