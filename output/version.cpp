// Version strings of the output library's own copy of the host-record definition.
#include "vexo/qxparm.h"

extern "C" const char QXPARMversion[] = "KELVARIN_QXPARM_2.96.01.002";
