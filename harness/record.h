// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_RECORD_H
#define HARNESS_RECORD_H

// What a run of a program on the emulated PC leaves: its port accesses and
// interrupt calls, its writes outside its own memory, every frame the
// display showed, and how it ended.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loader.h"
#include "pc.h"

namespace harness
{

// A port access as the CPU made it.
struct PortRecord : simpc::PortAccess {
	uint64_t instruction; // instructions executed before it, this one included
	uint16_t cs, ip;
	bool interrupts_enabled; // IF as the access was made
};

struct InterruptCall {
	uint64_t ns;
	uint64_t instruction;
	uint8_t vector;
	uint16_t ax, bx, cx, dx; // as called
	uint16_t flags;          // as called
	uint16_t cs, ip;         // of the INT instruction
	uint16_t ax_after;
	uint32_t esp; // as called, the high half too
};

// A hardware interrupt: INT 08h (IRQ0, the timer tick) or INT 09h (IRQ1, a key press),
// served by the emulated BIOS's handler. Its instructions and port accesses are
// counted here, not among the program's.
struct IrqRecord {
	uint8_t vector;
	uint64_t ns, end_ns;   // entry and the handler's IRET
	uint64_t instruction;  // instructions executed before it, the program's and handlers'
	uint64_t instructions; // the handler's, the CPU's entry counted as one
	unsigned port_accesses;
	uint16_t cs, ip; // where it interrupted the program
	bool in_service; // fell due during a BIOS or DOS call, and was served inside it
};

// Bytes written in one address range, coalesced.
struct WriteRange {
	uint32_t begin, end; // linear, end exclusive
	uint64_t first_ns, last_ns;
	uint16_t cs, ip; // the first writer
};

// Frames [first, first + count) all showed this: the mode, the DAC, and
// video memory as snapshot number `snapshot`.
struct FrameSpan {
	uint64_t first, count;
	uint8_t mode;
	simpc::DacArray dac;
	size_t snapshot;
};

enum class Stop {
	exited,
	unsupported_interrupt,
	invalid_instruction,
	step_budget,
	no_key,
	hung, // a service the program called as some BIOS would never return from
	cpu_fault,
};

struct RunResult {
	Stop stop = Stop::cpu_fault;
	std::string error; // empty when the program exited
	Layout layout{};
	uint64_t instructions = 0;
	uint64_t end_ns = 0;
	std::vector<PortRecord> ports;
	std::vector<InterruptCall> interrupts;
	std::vector<IrqRecord> irqs;
	uint32_t bios_ticks = 0;                // the BIOS data area's tick count at the end
	std::vector<WriteRange> outside_writes; // outside the PSP's block, the PSP included;
	                                        // not the interrupt handlers' own
	std::vector<WriteRange> image_writes;   // into the load module itself
	// The load module's end to the block's end, as the first service call found it.
	std::vector<uint8_t> past_image_at_first_call;
	std::optional<uint64_t> key_read_ns;
	std::vector<uint8_t> screen_at_key; // RGB as INT 21h/07h returned, before any DAC seed
	std::optional<uint8_t> return_code;
	std::string console; // what INT 21h/09h printed
	bool vectors_unchanged = true;
	std::vector<FrameSpan> frames;
	std::vector<std::vector<uint8_t>> snapshots; // the 64,000 bytes of the mode 13h screen

	bool ok() const
	{
		return stop == Stop::exited;
	}
	// The span showing frame f, or null past the end of the record.
	const FrameSpan *frame(uint64_t f) const;
	uint64_t frame_count() const;
	// Every frame, in order, then `tail` more of the display as `end` leaves it, as a
	// recorder still watching after the exit would have them: a frame-stream file for
	// the frame judge. False when it cannot be written.
	bool write_frame_stream(const std::string &path, const simpc::Pc &end, unsigned tail) const;
};

} // namespace harness

#endif
