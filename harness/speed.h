// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_SPEED_H
#define HARNESS_SPEED_H

// The CPUs the emulated PC can run at, each known by one name everywhere:
// the command line, the tests and the figures. Two ways to cost them: one
// time for every instruction (the tests' speeds), or each instruction's
// clocks from the processor's own table with the ISA bus's I/O cycles
// (clock_table.h), for the figures beside them.

#include <cstdint>
#include <string>
#include <vector>

#include "pc.h"

namespace harness
{

struct SpeedModel {
	const char *name;
	uint64_t instructions_per_ms; // 0: instructions cost nothing, only port accesses take time
	// The clock-table model: the CPU's clock, in kHz, and the clock of its external bus,
	// where an I/O bus cycle's own two clocks run; 0 for the one-cost model.
	uint64_t clock_khz = 0, bus_khz = 0;

	bool clocked() const
	{
		return clock_khz != 0;
	}
	uint64_t ps_per_instruction() const
	{
		return instructions_per_ms ? 1000000000ull / instructions_per_ms : 0;
	}
	uint64_t ps_per_clock() const
	{
		return clock_khz ? 1000000000ull / clock_khz : 0;
	}
	// The VGA's timing with this CPU's port costs: the one-cost model's IN and OUT, or
	// the ISA cycle's time beyond the CPU's own bus cycle, which its clocks include.
	simpc::Timing timing() const;
};

// The tests' speeds, in order: each instruction one cost.
const std::vector<SpeedModel> &speed_models();
std::vector<std::string> speed_names(); // in the table's order
// What the figures show: the one-cost model at three CPUs, then the clock-table model at
// the same three.
const std::vector<SpeedModel> &figure_models();
// Any model of either table. Throws std::invalid_argument for a name in neither.
const SpeedModel &speed_model(const std::string &name);
std::vector<std::string> all_speed_names();

} // namespace harness

#endif
