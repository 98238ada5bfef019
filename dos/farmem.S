/*
 * Copies out of the far data segment, which the link puts just below our own.
 * The moves use 16-bit addressing, so only %si and %di need saving, not %esi and %edi.
 */

#include "pcdefs.h"

	.code16
	.text

	.globl	far_read
far_read:				/* void far_read(void *dst, const void *far_src, u16 count) */
	pushw	%si
	pushw	%di
	pushw	%ds
	movw	%ax, %di		/* ES:DI = our data */
	movw	%dx, %si
	movw	%cs, %ax
	subw	$__fardata_paras, %ax
	movw	%ax, %ds
	rep movsb
	popw	%ds
	popw	%di
	popw	%si
	retl

	.globl	video_write
video_write:				/* void video_write(u16 offset, const void *far_src, u16 count) */
	pushw	%si
	pushw	%di
	pushw	%ds
	pushw	%es
	movw	%ax, %di
	movw	%dx, %si
	movw	$VGA_MEMORY_SEGMENT, %ax
	movw	%ax, %es
	movw	%cs, %ax
	subw	$__fardata_paras, %ax
	movw	%ax, %ds
	/* Whole dwords first, the 0..3 bytes left after; both stay inside the one segment. */
	movw	%cx, %dx
	shrw	$2, %cx
	rep movsl
	movw	%dx, %cx
	andw	$3, %cx
	rep movsb
	popw	%es
	popw	%ds
	popw	%di
	popw	%si
	retl
