// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_IO_H
#define DOS_IO_H

#include "types.h"

/*
 * Port access, inline. The host build finds its own io.h first on the
 * include path, with the same calls going to the simulated PC.
 *
 * gcc sizes its moves for 32-bit code, where a 16-bit immediate costs a
 * prefix: here it is the other way round, so the asm loads the 16-bit
 * registers itself. Our data lies below 64 KiB: a pointer is its offset.
 */
static inline u8 inb(u16 port)
{
	u8 value;
	asm volatile("movw %w1, %%dx\n\t"
	             "inb %%dx, %0"
	             : "=a"(value)
	             : "ri"(port)
	             : "edx");
	return value;
}

static inline void outb(u8 value, u16 port)
{
	asm volatile("movb %b0, %%al\n\t"
	             "movw %w1, %%dx\n\t"
	             "outb %%al, %%dx"
	             :
	             : "ri"(value), "ri"(port)
	             : "eax", "edx");
}

/*
 * One unbroken string-I/O burst to or from a single port: nothing but the
 * port accesses themselves happens between the first and last byte.
 * With 16-bit addressing the REP steps %si or %di and counts in %cx.
 */
static inline void outsb(u16 port, const void *src, u16 count)
{
	asm volatile("movw %w0, %%dx\n\t"
	             "movw %w1, %%si\n\t"
	             "movw %w2, %%cx\n\t"
	             "rep outsb"
	             :
	             : "ri"(port), "ri"(src), "ri"(count)
	             : "ecx", "edx", "esi", "memory");
}

/* ES = DS. */
static inline void insb(u16 port, void *dst, u16 count)
{
	asm volatile("movw %w0, %%dx\n\t"
	             "movw %w1, %%di\n\t"
	             "movw %w2, %%cx\n\t"
	             "rep insb"
	             :
	             : "ri"(port), "ri"(dst), "ri"(count)
	             : "ecx", "edx", "edi", "memory");
}

#endif
