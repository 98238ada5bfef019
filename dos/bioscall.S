/*
 * void intcall(u8 int_no, const struct biosregs *in, struct biosregs *out)
 * -mregparm=3: int_no in %al, in in %edx, out in %ecx. Our data lies in the
 * one segment SS = DS, so the pointers' low halves address it through %bp.
 */

	.code16
	.text

	.globl	intcall
intcall:
	pushal				/* a service may change any register, high halves too */
	pushw	%ds
	pushw	%es
	pushw	%cx			/* out, for after the call */

	/* Patch the interrupt number into the INT below; the jump flushes the prefetch queue. */
	movb	%al, 1f+1
	jmp	0f
0:
	movw	%dx, %bp		/* in */
	movw	0(%bp), %ax
	movw	2(%bp), %bx
	movw	4(%bp), %cx
	movw	6(%bp), %dx
	movw	8(%bp), %si
	movw	10(%bp), %di
1:	int	$0

	/* Through %bp, *out is reached by SS, whatever the service left in DS. */
	popw	%bp
	pushf
	cld				/* a BIOS may return with DF set; our string moves go up */
	testw	%bp, %bp
	jz	2f
	movw	%ax, 0(%bp)
	movw	%bx, 2(%bp)
	movw	%cx, 4(%bp)
	movw	%dx, 6(%bp)
	movw	%si, 8(%bp)
	movw	%di, 10(%bp)
	popw	12(%bp)
	jmp	3f
2:	popw	%ax			/* the flags, unasked for; popal restores %ax */
3:
	popw	%es
	popw	%ds
	popal
	retl
