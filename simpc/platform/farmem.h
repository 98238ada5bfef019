// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_PLATFORM_FARMEM_H
#define SIMPC_PLATFORM_FARMEM_H

// The far copies of dos/farmem.h, for the host build, where far data is
// ordinary memory and video memory the simulated PC's.

#include "types.h"

// Far data needs no segment on the host.
static inline void far_select(void) {}

extern "C" {
void far_read(void *dst, const void *far_src, u16 count);
void video_write(u16 offset, const void *far_src, u16 count);
}

#endif
