#ifndef HARNESS_MACHINE_H
#define HARNESS_MACHINE_H

// Runs a real-mode MZ executable on an emulated 386 against simpc::Pc: its
// ports go to the simulated VGA, INT 10h and INT 21h to the simulated BIOS
// and DOS, and every instruction costs CPU time on the Pc's clock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mz.h"
#include "pc.h"

namespace harness
{

enum class Speed { sx16, dx2_66, ports_only };

struct SpeedModel {
	Speed speed;
	const char *name;             // as the command line takes it
	const char *label;            // for tables
	uint64_t instructions_per_ms; // 0: instructions cost nothing
};

const std::vector<SpeedModel> &speed_models();
const SpeedModel &speed_model(Speed s);
std::optional<Speed> parse_speed(const std::string &name);

struct RunConfig {
	Speed speed = Speed::sx16;
	std::string arguments;            // the command tail, without the leading blank
	uint64_t step_budget = 400000000; // instructions, REP iterations counted singly
	uint16_t psp_segment = 0x1000;
	std::optional<simpc::DacArray> dac_on_key; // loaded into the DAC as INT 21h/07h returns
};

// Where DOS put the program.
struct Layout {
	uint16_t env_segment, psp_segment, load_segment;
	uint32_t image_begin, image_end; // linear: the load module
	uint32_t block_end;              // linear: the end of what DOS gave (PSP included)
	uint32_t requested_bytes;        // load module plus the minimum allocation
	uint16_t cs, ip, ss, sp;
};

struct PortRecord {
	uint64_t ns;          // when the hardware was sampled
	uint64_t instruction; // instructions executed before it, this one included
	uint16_t port;
	uint8_t value;
	bool is_write;
	uint16_t cs, ip;
};

struct InterruptCall {
	uint64_t ns;
	uint64_t instruction;
	uint8_t vector;
	uint16_t ax, bx, cx, dx; // as called
	uint16_t cs, ip;         // of the INT instruction
	uint16_t ax_after;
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
	std::vector<WriteRange> outside_writes; // outside the PSP's block, the PSP included
	std::vector<WriteRange> image_writes;   // into the load module itself
	std::optional<uint64_t> key_read_ns;
	std::vector<uint8_t> screen_at_key; // RGB as INT 21h/07h returned, before any DAC seed
	std::optional<uint8_t> return_code;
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
	// 320x200 RGB, 8 bits a component, of a frame in mode 13h.
	std::vector<uint8_t> frame_rgb(const FrameSpan &span) const;
};

// Loads and runs the file on pc, which holds the scheduled keys and ends
// with the DAC log and events. Throws LoadError for a file DOS would refuse.
RunResult run_exe(simpc::Pc &pc, const std::vector<uint8_t> &file, const RunConfig &config);

std::string hex16(uint16_t v);
std::string where(uint16_t cs, uint16_t ip);

} // namespace harness

#endif
