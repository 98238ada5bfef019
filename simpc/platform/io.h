// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_PLATFORM_IO_H
#define SIMPC_PLATFORM_IO_H

// The port calls of dos/io.h, for the host build: simpc/seam.cpp makes
// them on the simulated PC. This folder comes before dos/ on its include path.

#include "types.h"

extern "C" {
u8 inb(u16 port);
void outb(u8 value, u16 port);
void outsb(u16 port, const void *src, u16 count);
void insb(u16 port, void *dst, u16 count);
}

#endif
