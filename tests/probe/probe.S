/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * PROBE.COM: reports the state a program left the PC in through its own return
 * code, so a batch file can test it with IF ERRORLEVEL. Bits, set when wrong:
 *   1  the video mode (INT 10h AH=0Fh) is not 03h
 *   2  the text screen is not blank (every cell of B800:0000, 80x25, 0720h)
 *   4  the BIOS cursor shape word at 0040:0060 is not 2000h (cursor off)
 * 8086 instructions only, so it runs on any CPU an emulator offers.
 */
#include "pcdefs.h"

#define PROBE_MODE_WRONG   0x01
#define PROBE_SCREEN_DIRTY 0x02
#define PROBE_CURSOR_SHOWN 0x04

	.code16
	.arch	i8086
	.text
	.globl	_start
_start:
	cld
	xorb	%bl, %bl

	movb	$BIOS_GET_MODE, %ah
	int	$INT_VIDEO
	cmpb	$VIDEO_MODE_TEXT_80X25, %al
	je	1f
	orb	$PROBE_MODE_WRONG, %bl
1:
	movw	$TEXT_MEMORY_SEGMENT, %ax
	movw	%ax, %es
	xorw	%di, %di
	movw	$TEXT_BLANK_CELL, %ax
	movw	$TEXT_COLUMNS * TEXT_ROWS, %cx
	repe scasw
	je	2f
	orb	$PROBE_SCREEN_DIRTY, %bl
2:
	movw	$BIOS_DATA_SEGMENT, %ax
	movw	%ax, %es
	cmpw	$CURSOR_SHAPE_HIDDEN, %es:BIOS_DATA_CURSOR_SHAPE
	je	3f
	orb	$PROBE_CURSOR_SHOWN, %bl
3:
	movb	%bl, %al
	movb	$DOS_TERMINATE, %ah
	int	$INT_DOS
