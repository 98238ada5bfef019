// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_BIOS_H
#define DOS_BIOS_H

#include "types.h"

/*
 * Raise INT int_no (a constant) with AX, and CX where the service reads it,
 * loaded as 16-bit moves (see io.h). A service may change any general
 * register, high halves too, and a BIOS may return with DF set: our string
 * moves go up, so DF is cleared after it. The segment registers are the
 * services' to keep: the program relies on them keeping DS, ES and SS, as
 * every BIOS and DOS does. FS it does not rely on: the far copies read
 * through it, and far_select (farmem.h) loads it after the last service
 * before them, so a service that uses FS or GS and leaves them changed
 * changes nothing.
 */
#define INTCALL_CLOBBERS "eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "memory", "cc"

static inline __attribute__((always_inline)) void intcall(u8 int_no, u16 ax)
{
	asm volatile("movw %w1, %%ax\n\t"
	             "int %0\n\t"
	             "cld"
	             :
	             : "i"(int_no), "ri"(ax)
	             : INTCALL_CLOBBERS);
}

static inline __attribute__((always_inline)) void intcall_cx(u8 int_no, u16 ax, u16 cx)
{
	asm volatile("movw %w1, %%ax\n\t"
	             "movw %w2, %%cx\n\t"
	             "int %0\n\t"
	             "cld"
	             :
	             : "i"(int_no), "ri"(ax), "ri"(cx)
	             : INTCALL_CLOBBERS);
}

/* For a service that never comes back, such as terminate: nothing follows it. */
[[noreturn]] static inline __attribute__((always_inline)) void intcall_final(u8 int_no, u16 ax)
{
	asm volatile("movw %w1, %%ax\n\t"
	             "int %0"
	             :
	             : "i"(int_no), "ri"(ax)
	             : INTCALL_CLOBBERS);
	__builtin_unreachable();
}

#undef INTCALL_CLOBBERS

#endif
