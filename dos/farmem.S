/* Copies out of the far data segment, which crt0 records in far_data_segment. */

#include "pcdefs.h"

	.code16
	.text

	.globl	far_read
far_read:				/* void far_read(void *dst, const void *far_src, u16 count) */
	pushl	%esi
	pushl	%edi
	pushw	%ds
	movw	%ax, %di		/* ES:DI = our data */
	movw	%dx, %si
	movw	far_data_segment, %ds
	rep movsb
	popw	%ds
	popl	%edi
	popl	%esi
	retl

	.globl	video_write
video_write:				/* void video_write(u16 offset, const void *far_src, u16 count) */
	pushl	%esi
	pushl	%edi
	pushw	%ds
	pushw	%es
	movw	%ax, %di
	movw	%dx, %si
	movw	$VGA_MEMORY_SEGMENT, %ax
	movw	%ax, %es
	movw	far_data_segment, %ds
	/* Whole dwords first, the 0..3 bytes left after; both stay inside the one segment. */
	movw	%cx, %dx
	shrw	$2, %cx
	rep movsl
	movw	%dx, %cx
	andw	$3, %cx
	rep movsb
	popw	%es
	popw	%ds
	popl	%edi
	popl	%esi
	retl
