/* Every public header of both libraries. */
#ifndef VEXO_VEXO_H
#define VEXO_VEXO_H

#include "qxvs.h"
#include "qxparm.h"
#include "cm3.h"
#include "comcom.h"
#include "qxsptsrc.h"
#include "qxraster.h"
#include "qxoutput.h"

#endif
