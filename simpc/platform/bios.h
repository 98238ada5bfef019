// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_PLATFORM_BIOS_H
#define SIMPC_PLATFORM_BIOS_H

// The interrupt calls of dos/bios.h, for the host build: simpc/seam.cpp
// serves them from the simulated BIOS and DOS.

#include "types.h"

extern "C" {
void intcall(u8 int_no, u16 ax);
void intcall_cx(u8 int_no, u16 ax, u16 cx);
[[noreturn]] void intcall_final(u8 int_no, u16 ax);
}

#endif
