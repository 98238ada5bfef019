/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * CPUCLASS.COM: tells the CPU class by the FLAGS bits 12-15 and returns it as
 * its return code: 0 a 386 or later, 1 an 8086/8088 (or 80186), 2 a 286.
 * Lets a test see that an emulator's CPU type setting really took effect.
 */
#include "pcdefs.h"


#define CPU_386_OR_LATER 0
#define CPU_8086         1
#define CPU_286          2

	.code16
	.arch	i8086
	.text
	.globl	_start
_start:
	/* An 8086 keeps bits 12-15 set whatever is popped into them. */
	pushf
	popw	%ax
	andw	$~FLAGS_CPU_ID, %ax
	pushw	%ax
	popf
	pushf
	popw	%ax
	andw	$FLAGS_CPU_ID, %ax
	movb	$CPU_8086, %bl
	cmpw	$FLAGS_CPU_ID, %ax
	je	1f

	/* A 286 in real mode keeps them clear. */
	pushf
	popw	%ax
	orw	$FLAGS_CPU_ID, %ax
	pushw	%ax
	popf
	pushf
	popw	%ax
	movb	$CPU_286, %bl
	testw	$FLAGS_CPU_ID, %ax
	jz	1f
	movb	$CPU_386_OR_LATER, %bl
1:
	movb	%bl, %al
	movb	$DOS_TERMINATE, %ah
	int	$INT_DOS
