// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_MACHINE_H
#define HARNESS_MACHINE_H

// Runs a real-mode MZ executable on an emulated x86 (RunConfig::cpu) against simpc::Pc: its
// ports go to the simulated VGA, INT 10h and INT 21h to the simulated BIOS
// and DOS, and every instruction costs CPU time on the Pc's clock. The timer
// and keyboard interrupts, when IF allows, run BIOS-like handlers on the same
// CPU, between instructions or between a string instruction's iterations.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cpu_model.h"
#include "pcdefs.h"
#include "record.h"
#include "speed.h"

namespace harness
{

struct RunConfig {
	std::string speed = "386sx16";    // a name from speed_models()
	std::string arguments;            // the command tail, without the leading blank
	uint64_t step_budget = 400000000; // instructions, REP iterations counted singly
	uint16_t psp_segment = 0x1000;
	std::optional<simpc::DacArray> dac_on_key; // loaded into the DAC as INT 21h/07h returns
	Cpu cpu = Cpu::i386;
	bool services_set_df = false; // every BIOS and DOS service returns with DF set
	// Every BIOS and DOS service returns with FS and GS holding this, as one that uses
	// them for itself and does not put them back would.
	std::optional<uint16_t> services_set_fs_gs;
	uint16_t entry_flags = FLAGS_FIXED | FLAGS_IF; // FLAGS as DOS hands over
	// What DOS promises nothing about at the entry: the high halves of EAX, ECX, EDX, EBX,
	// ESP, EBP, ESI and EDI, in that order, as a program before or a memory manager left
	// them, and FS and GS.
	std::array<uint16_t, 8> entry_high_halves{};
	uint16_t entry_fs = 0, entry_gs = 0;
	// What the memory DOS gives past the load module holds, as an earlier program left
	// it; zero when empty.
	std::optional<uint8_t> stale_memory;
	// Set to `value` as the first service call returns: offsets [begin, end) in the program's
	// own segment (CS), for a test of code that must overwrite whatever is there.
	struct Scribble {
		uint16_t begin, end;
		uint8_t value;
	};
	std::optional<Scribble> scribble_at_first_call;
	// IRQ0 at this time and every Timing::tick_ns before and after it; none when empty.
	std::optional<uint64_t> tick_at;
	bool keyboard_irq = true; // IRQ1 as each key is pressed
};

// What the emulated BIOS's handlers cost once taken, the CPU's entry counted as one
// instruction: a tick that is not midnight's, and a key press.
constexpr uint64_t kTimerHandlerInstructions = 17;
constexpr unsigned kTimerHandlerPorts = 1; // the EOI
constexpr uint64_t kKeyboardHandlerInstructions = 7;
constexpr unsigned kKeyboardHandlerPorts = 2; // the scan code, the EOI

// Loads and runs the file on pc, which holds the scheduled keys and ends
// with the DAC log and events. Throws LoadError for a file DOS would refuse.
RunResult emulate(simpc::Pc &pc, const std::vector<uint8_t> &file, const RunConfig &config);

} // namespace harness

#endif
