/* Process start-up: DOS enters here with CS:IP and SS:SP from the header. */

	.code16
	.section .text.start, "ax"
	.globl	_start
_start:
	cld
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	%ax, %ss
	movl	$__stack_top, %esp	/* gcc's 32-bit addressing needs the high half clear */

	/* The flat image carries no bss, so clear it here. */
	xorb	%al, %al
	movw	$__bss_start, %di
	movw	$__bss_size, %cx
	rep stosb

	movw	%cs, %ax
	subw	$__fardata_paras, %ax	/* the far data sits just below our segment */
	movw	%ax, far_data_segment

	/* main(0, {0}, {0}), arguments in registers (-mregparm=3): none are handed on. */
	xorl	%eax, %eax
	movl	$no_strings, %edx
	movl	%edx, %ecx
	calll	main

	/* main ends the process itself; this only guards against a return. */
	movw	$0x4c00, %ax
	int	$0x21

	.section .rodata
	.balign	4
no_strings:
	.long	0

	.section .bss
	.globl	far_data_segment
	.balign	2
far_data_segment:
	.skip	2
