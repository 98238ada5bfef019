// SPDX-License-Identifier: GPL-3.0-or-later
#include "clock_table.h"

namespace harness
{

/*
 * Real-mode clock counts from the Intel 80386 Programmer's Reference Manual (1986),
 * chapter 17, each instruction's "Clocks" column at zero wait states, with m, the
 * next instruction's components, taken as 1:
 *   IN AL,DX 13; IN AL,imm8 12; OUT DX,AL 11; OUT imm8,AL 10;
 *   INS 15, REP INS 13+6n; OUTS 14, REP OUTS 5+12n; MOVS 7, REP MOVS 5+4n;
 *   STOS 4, REP STOS 5+5n;
 *   Jcc 7+m taken, 3 not taken; JMP and CALL near 7+m; RET near 10+m; LOOP 11+m;
 *   INT n 37; IRET 22; MOV reg,imm 2; MOV reg,reg 2, reg,mem 4, mem,reg 2;
 *   MOV sreg,reg 2; the ALU's reg,reg and acc,imm 2, reg,mem 6, mem,reg 7;
 *   INC and DEC reg 2, mem 6; PUSH reg 2, POP reg 4, PUSH sreg 2, POP sreg 7;
 *   PUSHF 4, POPF 5; CLD 2; MOVZX 3.
 * Prefixes are free. Instructions the program does not run in a burst or a wait are
 * given 4 clocks where the table is not written out here.
 */
static unsigned clocks_of(const uint8_t *code, size_t n, bool first, unsigned *jump_length)
{
	size_t at = 0;
	bool rep = false;
	for (; at < n; at++) {
		uint8_t b = code[at];
		if (b == 0xF3 || b == 0xF2)
			rep = true;
		else if (!(b == 0x66 || b == 0x67 || b == 0x26 || b == 0x2E || b == 0x36 ||
		           b == 0x3E || b == 0x64 || b == 0x65))
			break;
	}
	if (at >= n)
		return 4;
	const uint8_t op = code[at];
	const bool reg_form = at + 1 < n && (code[at + 1] >> 6) == 3; // ModRM with mod 3
	auto string_op = [&](unsigned once, unsigned rep_setup, unsigned per) {
		return rep ? per + (first ? rep_setup : 0) : once;
	};
	if (op == 0x0F && at + 1 < n && code[at + 1] >= 0x80 && code[at + 1] <= 0x8F) {
		*jump_length = unsigned(at) + 4; // rel16; a 66h prefix would make it rel32
		for (size_t p = 0; p < at; p++)
			if (code[p] == 0x66)
				*jump_length += 2;
		return 3;
	}
	switch (op) {
	case 0xEC:
	case 0xED:
		return 13;
	case 0xE4:
	case 0xE5:
		return 12;
	case 0xEE:
	case 0xEF:
		return 11;
	case 0xE6:
	case 0xE7:
		return 10;
	case 0x6C:
	case 0x6D:
		return string_op(15, 13, 6);
	case 0x6E:
	case 0x6F:
		return string_op(14, 5, 12);
	case 0xA4:
	case 0xA5:
		return string_op(7, 5, 4);
	case 0xAA:
	case 0xAB:
		return string_op(4, 5, 5);
	case 0xE2:
		return 12;
	case 0xE8:
	case 0xE9:
	case 0xEB:
		return 8;
	case 0xC3:
		return 11;
	case 0xCD:
		return 37;
	case 0xCF:
		return 22;
	case 0x9C:
		return 4;
	case 0x9D:
		return 5;
	case 0xFC:
		return 2;
	case 0x06:
	case 0x0E:
	case 0x16:
	case 0x1E:
		return 2;
	case 0x07:
	case 0x17:
	case 0x1F:
		return 7;
	case 0x68:
	case 0x6A:
		return 2;
	case 0x8C:
	case 0x8E:
		return 2;
	case 0x88:
	case 0x89:
		return 2; // mov r/m, reg
	case 0x8A:
	case 0x8B:
		return reg_form ? 2 : 4; // mov reg, r/m
	case 0xA8:
	case 0xA9:
		return 2; // test acc, imm
	case 0x84:
	case 0x85:
		return reg_form ? 2 : 5; // test r/m, reg
	case 0x0F:
		return 3; // movzx and the like
	case 0xFE:
	case 0xFF:
		return reg_form ? 2 : 6; // inc, dec r/m
	}
	if (op >= 0x70 && op <= 0x7F) {
		*jump_length = unsigned(at) + 2;
		return 3;
	}
	if (op >= 0xB0 && op <= 0xBF)
		return 2;
	if (op >= 0x40 && op <= 0x4F)
		return 2;
	if (op >= 0x50 && op <= 0x57)
		return 2;
	if (op >= 0x58 && op <= 0x5F)
		return 4;
	if (op < 0x40 && (op & 7) <= 3) // the ALU's r/m forms: reg,mem loads, mem,reg stores
		return reg_form ? 2 : (op & 2) ? 6 : 7;
	if (op < 0x40 && ((op & 7) == 4 || (op & 7) == 5)) // the ALU's acc,imm
		return 2;
	if (op >= 0x80 && op <= 0x83) // the ALU's r/m,imm
		return reg_form ? 2 : 7;
	return 4;
}

InstructionClocks instruction_clocks(const uint8_t *code, size_t n, bool first)
{
	unsigned jump_length = 0;
	unsigned clocks = clocks_of(code, n, first, &jump_length);
	return { clocks, jump_length };
}

} // namespace harness
