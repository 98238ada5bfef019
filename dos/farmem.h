// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_FARMEM_H
#define DOS_FARMEM_H

#include "pcdefs.h"
#include "types.h"

/*
 * Objects put in the section ".fardata" live in a paragraph-aligned
 * segment of their own, just below ours. Their addresses are offsets in
 * that segment and are only good for these copies, which read it through
 * FS: far_select loads it, once, after the last service call before the
 * copies, so no BIOS or DOS code runs between the load and its use. The
 * asm loads its own 16-bit registers (see io.h).
 */
extern "C" char __fardata_paras[]; /* its size in paragraphs, from the linker script */

static inline void far_select(void)
{
	asm volatile("movw %%ds, %%ax\n\t"
	             "subw %0, %%ax\n\t"
	             "movw %%ax, %%fs"
	             :
	             : "i"(__fardata_paras)
	             : "eax");
}

/* Far data to the program's own data, at ES = our DS. */
static inline void far_read(void *dst, const void *far_src, u16 count)
{
	asm volatile("movw %w0, %%di\n\t"
	             "movw %w1, %%si\n\t"
	             "movw %w2, %%cx\n\t"
	             "fs rep movsb"
	             :
	             : "ri"(dst), "ri"(far_src), "ri"(count)
	             : "ecx", "esi", "edi", "memory");
}

/*
 * Far data to mode 13h video memory at A000:offset, count a multiple of 4, as one string
 * move. Offset 0, the whole screen, is a register cleared, a byte less than one loaded.
 */
#define VIDEO_WRITE_ASM(load_di, ...)                                                              \
	asm volatile(load_di "\n\t"                                                                \
	                     "movw %w0, %%si\n\t"                                                  \
	                     "movw %w1, %%cx\n\t"                                                  \
	                     "pushw %%es\n\t"                                                      \
	                     "pushw %2\n\t"                                                        \
	                     "popw %%es\n\t"                                                       \
	                     "fs rep movsl\n\t"                                                    \
	                     "popw %%es"                                                           \
	             :                                                                             \
	             : "ri"(far_src), "ri"(count / 4), "i"(VGA_MEMORY_SEGMENT), ##__VA_ARGS__      \
	             : "ecx", "esi", "edi", "memory")

static inline void video_write(u16 offset, const void *far_src, u16 count)
{
	if (__builtin_constant_p(offset) && offset == 0)
		VIDEO_WRITE_ASM("xorw %%di, %%di");
	else
		VIDEO_WRITE_ASM("movw %w3, %%di", "ri"(offset));
}

#undef VIDEO_WRITE_ASM

#endif
