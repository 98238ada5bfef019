/*
 * void intcall(u8 int_no, const struct biosregs *in, struct biosregs *out)
 * -mregparm=3: int_no in %al, in in %edx, out in %ecx.
 */

	.code16
	.text

	.globl	intcall
intcall:
	pushl	%ebp
	pushl	%ebx
	pushl	%esi
	pushl	%edi
	pushw	%ds
	pushw	%es
	pushl	%ecx			/* out, for after the call */

	/* Patch the interrupt number into the INT below; the jump flushes the prefetch queue. */
	movb	%al, 1f+1
	jmp	0f
0:
	movl	%edx, %ebp		/* in; SS = DS, so %ebp addresses our data */
	movl	0(%ebp), %eax
	movl	4(%ebp), %ebx
	movl	8(%ebp), %ecx
	movl	12(%ebp), %edx
	movl	16(%ebp), %esi
	movl	20(%ebp), %edi
1:	int	$0

	/* Some BIOSes change DS or ES; ours are needed back before *out is reached. */
	pushfl
	pushl	%eax
	movw	%ss, %ax
	movw	%ax, %ds
	movl	8(%esp), %ebp		/* out */
	testl	%ebp, %ebp
	jz	2f
	popl	0(%ebp)
	movl	%ebx, 4(%ebp)
	movl	%ecx, 8(%ebp)
	movl	%edx, 12(%ebp)
	movl	%esi, 16(%ebp)
	movl	%edi, 20(%ebp)
	popl	24(%ebp)
	addl	$4, %esp
	jmp	3f
2:	addl	$12, %esp
3:
	popw	%es
	popw	%ds
	popl	%edi
	popl	%esi
	popl	%ebx
	popl	%ebp
	retl
