// Version strings of the output library: its own module and its copy of the host-record definition.
#include "vexo/qxoutput.h"
#include "vexo/qxparm.h"

extern "C" const char QXPARMversion[] = "KELVARIN_QXPARM_2.96.01.002";
extern "C" const char QXOUTPUTversion[] = "KELVARIN_QXOUTPUT_1.00.01.001";
