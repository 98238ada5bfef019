/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The built-in picture: 64,000 pixel bytes, then the 768-byte palette. */

	.section .fardata, "a"
	.globl	picture_block
	.type	picture_block, @object
picture_block:
	.incbin	PICTURE_FILE
	.size	picture_block, . - picture_block

	.section .note.GNU-stack, "", @progbits
