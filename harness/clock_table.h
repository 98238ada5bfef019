// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_CLOCK_TABLE_H
#define HARNESS_CLOCK_TABLE_H

// What an instruction costs on a 386 in real mode, in clocks, from the
// processor's own table, and what an I/O access costs on the ISA bus.

#include <cstddef>
#include <cstdint>

namespace harness
{

// An I/O bus cycle of the CPU's own: two clocks of its external bus, which the table's
// counts for IN, OUT, INS and OUTS already hold.
constexpr uint64_t kBusCycleClocks = 2;

// An 8-bit I/O cycle on the ISA bus, which the VGA's DAC and status ports are reached
// through: six clocks of an 8 MHz bus clock, two of the cycle itself and four wait
// states, as the IBM Personal Computer AT Technical Reference (1984) gives the AT's I/O
// channel for 8-bit devices, and as 386 and 486 chipsets keep it by default.
constexpr uint64_t kIsaIoCycleNs = 750;

// Clocks an interrupt's entry takes in real mode, as INT n does.
constexpr unsigned kInterruptEntryClocks = 37;

// What a conditional jump costs beyond its not-taken count when it is taken: 7+m against 3.
constexpr unsigned kJumpTakenClocks = 4 + 1;

struct InstructionClocks {
	unsigned clocks;
	// For a conditional jump, its length: the clocks are the not-taken count, and
	// kJumpTakenClocks more are due when the next instruction is not the one after it.
	unsigned jump_length;
};

// The clocks of the instruction whose bytes start at code (n of them readable). A REP
// string instruction is costed one iteration at a time: `first` adds its set-up.
InstructionClocks instruction_clocks(const uint8_t *code, size_t n, bool first);

} // namespace harness

#endif
