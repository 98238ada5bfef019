// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_FARMEM_H
#define DOS_FARMEM_H

#include "pcdefs.h"
#include "types.h"

/*
 * Objects put in the section ".fardata" live in a paragraph-aligned
 * segment of their own, just below ours. Their addresses are offsets in
 * that segment and are only good for these copies, which reach it through
 * DS for the one string move and put DS back. The asm loads its own
 * 16-bit registers (see io.h).
 */
extern "C" char __fardata_paras[]; /* its size in paragraphs, from the linker script */

/* Far data to the program's own data, at ES = our DS. */
static inline void far_read(void *dst, const void *far_src, u16 count)
{
	asm volatile("movw %w0, %%di\n\t"
	             "movw %w1, %%si\n\t"
	             "movw %w2, %%cx\n\t"
	             "pushw %%ds\n\t"
	             "movw %%ds, %%ax\n\t"
	             "subw %3, %%ax\n\t"
	             "movw %%ax, %%ds\n\t"
	             "rep movsb\n\t"
	             "popw %%ds"
	             :
	             : "ri"(dst), "ri"(far_src), "ri"(count), "i"(__fardata_paras)
	             : "eax", "ecx", "esi", "edi", "memory");
}

/* Far data to mode 13h video memory at A000:offset, count a multiple of 4, as one string move. */
static inline void video_write(u16 offset, const void *far_src, u16 count)
{
	asm volatile("movw %w0, %%di\n\t"
	             "movw %w1, %%si\n\t"
	             "movw %w2, %%cx\n\t"
	             "pushw %%ds\n\t"
	             "pushw %%es\n\t"
	             "movw %%ds, %%ax\n\t"
	             "subw %3, %%ax\n\t"
	             "movw %%ax, %%ds\n\t"
	             "pushw %4\n\t"
	             "popw %%es\n\t"
	             "rep movsl\n\t"
	             "popw %%es\n\t"
	             "popw %%ds"
	             :
	             : "ri"(offset), "ri"(far_src), "ri"(count / 4), "i"(__fardata_paras),
	               "i"(VGA_MEMORY_SEGMENT)
	             : "eax", "ecx", "esi", "edi", "memory");
}

#endif
