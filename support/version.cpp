// Version string of the support module, carried by both libraries.
#include "vexo/qxvs.h"

extern "C" const char QXVSversion[] = "KELVARIN_QXVS_1.60.01.001";
