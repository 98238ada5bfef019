// SPDX-License-Identifier: GPL-3.0-or-later
#include "cpu_model.h"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "hex.h"
#include "pcdefs.h"

namespace harness
{

namespace
{

struct CpuInfo {
	Cpu cpu;
	const char *name;
	const char *article; // for "an 8086", "a 286"
};

const CpuInfo kCpus[] = {
	{ Cpu::i8086, "8086", "an" },
	{ Cpu::i286, "286", "a" },
	{ Cpu::i386, "386", "a" },
};

const CpuInfo &info(Cpu cpu)
{
	for (const CpuInfo &c : kCpus)
		if (c.cpu == cpu)
			return c;
	throw std::logic_error("unknown CPU");
}

bool is_8086_prefix(uint8_t b)
{
	return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 ||
	       b == 0xF3;
}

// op and next are the opcode byte after any 8086 prefixes and the byte after it.
bool lacks(Cpu cpu, uint8_t op, uint8_t next)
{
	if (op >= 0x64 && op <= 0x67) // FS, GS, operand and address size: the 386's
		return true;
	if (op == 0x0F) // the 286's two-byte opcodes are its system instructions, 0F 00-06
		return cpu == Cpu::i8086 || next > 0x06;
	// The 186's additions: PUSHA, POPA, BOUND, PUSH and IMUL immediate, INS, OUTS,
	// shifts by an immediate count, ENTER, LEAVE.
	bool from_186 =
	    (op >= 0x60 && op <= 0x6F) || op == 0xC0 || op == 0xC1 || op == 0xC8 || op == 0xC9;
	return cpu == Cpu::i8086 && from_186;
}

} // namespace

const std::vector<std::string> &cpu_names()
{
	static const std::vector<std::string> names = [] {
		std::vector<std::string> n;
		for (const CpuInfo &c : kCpus)
			n.push_back(c.name);
		return n;
	}();
	return names;
}

std::string cpu_name(Cpu cpu)
{
	return info(cpu).name;
}

std::optional<Cpu> parse_cpu(const std::string &name)
{
	for (const CpuInfo &c : kCpus)
		if (name == c.name)
			return c.cpu;
	return std::nullopt;
}

CpuModel::CpuModel(uc_struct *uc, Cpu cpu, Fault fault) : uc_(uc), cpu_(cpu), fault_(fault)
{
	if (cpu == Cpu::i386)
		return;
	uc_hook h;
	if (uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_code), this, 1, 0) !=
	    UC_ERR_OK)
		throw std::runtime_error("cannot hook the emulator for the CPU model");
}

void CpuModel::on_code(uc_struct *, uint64_t address, uint32_t, void *self)
{
	static_cast<CpuModel *>(self)->step(address);
}

// Called before each instruction, so the word a PUSHF stored is fixed up
// before the next instruction can read it.
void CpuModel::step(uint64_t address)
{
	if (after_pushf_) {
		after_pushf_ = false;
		uint16_t ss = 0, sp = 0, flags = 0;
		uc_reg_read(uc_, UC_X86_REG_SS, &ss);
		uc_reg_read(uc_, UC_X86_REG_SP, &sp);
		uint32_t at = ss * PARAGRAPH_BYTES + sp;
		uc_mem_read(uc_, at, &flags, sizeof flags);
		if (cpu_ == Cpu::i8086)
			flags |= FLAGS_CPU_ID;
		else
			flags &= ~FLAGS_CPU_ID;
		uc_mem_write(uc_, at, &flags, sizeof flags);
	}

	uint8_t b[16] = {};
	uc_mem_read(uc_, address, b, sizeof b);
	size_t i = 0;
	while (i < 15 && is_8086_prefix(b[i]))
		i++;
	if (lacks(cpu_, b[i], b[i + 1])) {
		uint16_t cs = 0;
		uc_reg_read(uc_, UC_X86_REG_CS, &cs);
		fault_(std::string(info(cpu_).article) + " " + info(cpu_).name +
		       " has no instruction " + common::hex(b[i], 2) + " " +
		       common::hex(b[i + 1], 2) + ", at " +
		       common::where(cs, static_cast<uint16_t>(address - cs * PARAGRAPH_BYTES)));
		return;
	}
	after_pushf_ = b[i] == 0x9C;
}

} // namespace harness
