/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * KEYLEFT.COM: returns the next character waiting at the console, or 255 when
 * there is none, without waiting: shows what a program left unread (the second
 * character of a function key, or keys beyond the first).
 */
#include "pcdefs.h"

#define DIRECT_CONSOLE_READ 0xFF
#define NOTHING_WAITING     0xFF

	.code16
	.arch	i8086
	.text
	.globl	_start
_start:
	movb	$DOS_DIRECT_CONSOLE_IO, %ah
	movb	$DIRECT_CONSOLE_READ, %dl
	int	$INT_DOS
	jnz	1f
	movb	$NOTHING_WAITING, %al
1:
	movb	$DOS_TERMINATE, %ah
	int	$INT_DOS
