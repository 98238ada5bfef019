#ifndef DOS_BIOS_H
#define DOS_BIOS_H

#include "types.h"

/*
 * Raises INT int_no (a constant) with AX and CX loaded, as 16-bit moves
 * (see io.h). A service may change any general register, high halves too,
 * and a BIOS may return with DF set: our string moves go up, so DF is
 * cleared after it. The segment registers are the services' to keep.
 */
static inline __attribute__((always_inline)) void intcall(u8 int_no, u16 ax, u16 cx)
{
	asm volatile("movw %w1, %%ax\n\t"
	             "movw %w2, %%cx\n\t"
	             "int %0\n\t"
	             "cld"
	             :
	             : "i"(int_no), "ri"(ax), "ri"(cx)
	             : "eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "memory", "cc");
}

#endif
