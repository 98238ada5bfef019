/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Process start-up: DOS enters here with CS:IP and SS:SP from the header. */

#include "messages.h"
#include "pcdefs.h"

#undef i386	/* the compiler's own macro; here it names the CPU for .arch */

	.code16
	.section .text.start, "ax"
	.globl	_start
_start:
	/* Until the CPU is known to be a 386, only what an 8086 runs. */
	.arch	i8086
	pushw	%cs
	popw	%ds
	pushw	%cs
	popw	%es

	/*
	 * Write IOPL and NT set, the rest of the high byte clear, and read back;
	 * then put the caller's flags back. TF and IF are clear only meanwhile.
	 * Bits 8-11 read back as written, so AH holds bits 12-15 alone.
	 */
	pushf
	movb	$(FLAGS_386_PROBE >> 8), %ah
	pushw	%ax
	popf
	pushf
	popw	%ax
	popf
	testb	%ah, %ah
	jg	is_386			/* not all clear (a 286), bit 15 clear (not an 8086) */
too_old:
	movw	$needs_386, %dx
	movb	$DOS_PRINT_STRING, %ah
	int	$INT_DOS
	movw	$(DOS_TERMINATE << 8 | 1), %ax
	int	$INT_DOS

	.arch	i386
is_386:
	cld
	/* SS:SP are the header's, SS = CS; gcc's 32-bit addressing needs ESP's high half clear. */
	movzwl	%sp, %esp

	/* The flat image carries no bss, so clear it here. */
	xorb	%al, %al
	movw	$__bss_start, %di
	movw	$__bss_size, %cx
	rep stosb

	/* On into main, which the linker script puts next: it never returns and reads no arguments. */
	.globl	main			/* named, so the link keeps it though nothing jumps there */

	.section .rodata
needs_386:
	.ascii	CPU_REFUSAL_TEXT, "\r\n$"

	.section .note.GNU-stack, "", @progbits
