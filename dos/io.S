/* Port helpers, cdecl from .code16gcc callers: 32-bit return address, args at 4(%esp). */

	.code16
	.text

	.globl	inb
inb:					/* u8 inb(u16 port) */
	movw	4(%esp), %dx
	xorl	%eax, %eax
	inb	%dx, %al
	retl

	.globl	outb
outb:					/* void outb(u8 value, u16 port) */
	movb	4(%esp), %al
	movw	8(%esp), %dx
	outb	%al, %dx
	retl

	/*
	 * The bursts are one REP string instruction each, so nothing but the
	 * port accesses themselves happens between the first and last byte.
	 */
	.globl	outsb
outsb:					/* void outsb(u16 port, const void *src, u16 count) */
	pushl	%esi
	movw	8(%esp), %dx
	movw	12(%esp), %si
	movw	16(%esp), %cx
	rep outsb
	popl	%esi
	retl

	.globl	insb
insb:					/* void insb(u16 port, void *dst, u16 count); ES = DS */
	pushl	%edi
	movw	8(%esp), %dx
	movw	12(%esp), %di
	movw	16(%esp), %cx
	rep insb
	popl	%edi
	retl
