/* Port helpers. Callers are .code16gcc with -mregparm=3: arguments in %eax, %edx, %ecx. */

	.code16
	.text

	.globl	inb
inb:					/* u8 inb(u16 port); callers read only %al */
	movw	%ax, %dx
	inb	%dx, %al
	retl

	.globl	outb
outb:					/* void outb(u8 value, u16 port) */
	outb	%al, %dx
	retl

	/*
	 * The bursts are one REP string instruction each, so nothing but the
	 * port accesses themselves happens between the first and last byte.
	 * With 16-bit addressing they move only %si or %di: the high halves stay.
	 */
	.globl	outsb
outsb:					/* void outsb(u16 port, const void *src, u16 count) */
	pushw	%si
	movw	%dx, %si
	movw	%ax, %dx
	rep outsb
	popw	%si
	retl

	.globl	insb
insb:					/* void insb(u16 port, void *dst, u16 count); ES = DS */
	pushw	%di
	movw	%dx, %di
	movw	%ax, %dx
	rep insb
	popw	%di
	retl
