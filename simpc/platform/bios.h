#ifndef SIMPC_PLATFORM_BIOS_H
#define SIMPC_PLATFORM_BIOS_H

// The interrupt call of dos/bios.h, for the host build: simpc/seam.cpp
// serves it from the simulated BIOS and DOS.

#include "types.h"

extern "C" void intcall(u8 int_no, u16 ax, u16 cx);

#endif
