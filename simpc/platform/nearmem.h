// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_PLATFORM_NEARMEM_H
#define SIMPC_PLATFORM_NEARMEM_H

// The fill of dos/nearmem.h, for the host build, where it is a plain memset.

#include <cstring>

#include "types.h"

static inline void near_fill(void *dst, u8 value, u16 count)
{
	std::memset(dst, value, count);
}

#endif
