// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_CPU_MODEL_H
#define HARNESS_CPU_MODEL_H

// The CPU a program sees. Unicorn is a 386 and later; for an 8086 or a 286
// the model makes PUSHF store that CPU's FLAGS bits 12-15 and stops the run
// at the first instruction that CPU does not have.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct uc_struct;

namespace harness
{

enum class Cpu { i8086, i286, i386 };

const std::vector<std::string> &cpu_names(); // as the command line takes them
std::string cpu_name(Cpu cpu);
std::optional<Cpu> parse_cpu(const std::string &name);

class CpuModel
{
      public:
	// Says what the CPU could not run, and where.
	using Fault = std::function<void(const std::string &)>;

	// Hooks itself into uc for the run; a 386 needs no hook.
	CpuModel(uc_struct *uc, Cpu cpu, Fault fault);
	CpuModel(const CpuModel &) = delete;
	CpuModel &operator=(const CpuModel &) = delete;

	// An interrupt was taken before the instruction last hooked, which has not run.
	void interrupted()
	{
		after_pushf_ = false;
	}

      private:
	static void on_code(uc_struct *uc, uint64_t address, uint32_t size, void *self);
	void step(uint64_t address);

	uc_struct *uc_;
	Cpu cpu_;
	Fault fault_;
	bool after_pushf_ = false;
};

} // namespace harness

#endif
