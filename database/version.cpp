// Version string of the printer database module.
#include "vexo/qxsptsrc.h"

extern "C" const char QXSPTSRCversion[] = "KELVARIN_QXSPTSRC_2.40.01.002";
