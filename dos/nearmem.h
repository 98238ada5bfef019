// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_NEARMEM_H
#define DOS_NEARMEM_H

#include "types.h"

/*
 * Our own segment's bytes as one string move, at ES = DS. gcc widens a
 * loop's index to 32 bits and addresses through it; the asm loads the
 * 16-bit registers itself (see io.h).
 */
static inline void near_fill(void *dst, u8 value, u16 count)
{
	asm volatile("movw %w0, %%di\n\t"
	             "movb %b1, %%al\n\t"
	             "movw %w2, %%cx\n\t"
	             "rep stosb"
	             :
	             : "ri"(dst), "ri"(value), "ri"(count)
	             : "eax", "ecx", "edi", "memory");
}

#endif
