// SPDX-License-Identifier: GPL-3.0-or-later
#include "rep_count.h"

namespace harness
{

namespace
{

// Decodes just enough of an instruction to tell whether it is a repeated string operation and
// which counter it uses. The answer is kept per address, so a hook firing on each iteration
// decodes the bytes once, while the counter is read afresh on each call.
constexpr int kMaxInstruction = 15; // bytes, prefixes included

bool is_prefix(uint8_t b)
{
	return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 ||
	       b == 0x66 || b == 0xF0; // segment overrides, operand size, LOCK
}

bool is_string_op(uint8_t op)
{
	return (op >= 0x6C && op <= 0x6F) || (op >= 0xA4 && op <= 0xA7) ||
	       (op >= 0xAA && op <= 0xAF); // INS/OUTS, MOVS/CMPS, STOS/LODS/SCAS
}

} // namespace

RepCount::Kind RepCount::kind_at(uc_engine *uc, uint64_t address)
{
	auto it = kinds_.find(address);
	if (it != kinds_.end())
		return it->second;
	uint8_t bytes[kMaxInstruction] = {};
	uc_mem_read(uc, address, bytes, sizeof bytes);
	bool rep = false, addr32 = false;
	size_t i = 0;
	// Prefixes may come in any order, so the scan runs to the first byte that is none: F3 67 A4
	// gives rep, addr32 and opcode A4, hence counts_in_ecx.
	for (; i < sizeof bytes; i++) {
		uint8_t b = bytes[i];
		if (b == 0xF2 || b == 0xF3) // REPNE, REP
			rep = true;
		else if (b == 0x67) // address size: the count is ECX
			addr32 = true;
		else if (!is_prefix(b))
			break;
	}
	uint8_t op = i < sizeof bytes ? bytes[i] : 0;
	Kind k = rep && is_string_op(op) ? (addr32 ? counts_in_ecx : counts_in_cx) : not_rep;
	kinds_.emplace(address, k);
	return k;
}

bool RepCount::is_closing_check(uc_engine *uc, uint64_t address)
{
	Kind k = kind_at(uc, address);
	if (k == not_rep)
		return false;
	uint32_t count = 0;
	uc_reg_read(uc, k == counts_in_ecx ? UC_X86_REG_ECX : UC_X86_REG_CX, &count);
	// For CX the low 16 bits alone decide.
	return (k == counts_in_ecx ? count : count & 0xFFFF) == 0;
}

} // namespace harness
