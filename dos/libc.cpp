// SPDX-License-Identifier: GPL-3.0-or-later
/* The few library routines gcc may call on its own for copies and clears. */

#include "types.h"

typedef __SIZE_TYPE__ size_t;

extern "C" void *memcpy(void *dst, const void *src, size_t n)
{
	u8 *d = static_cast<u8 *>(dst);
	const u8 *s = static_cast<const u8 *>(src);

	while (n--)
		*d++ = *s++;
	return dst;
}

extern "C" void *memset(void *dst, int c, size_t n)
{
	u8 *d = static_cast<u8 *>(dst);

	while (n--)
		*d++ = static_cast<u8>(c);
	return dst;
}
