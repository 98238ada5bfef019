// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_PC_H
#define SIMPC_PC_H

// A simulated PC for tests: a VGA (DAC, retrace clock, mode 13h and text
// memory), the BIOS video services and the DOS console and exit services,
// with a log of what the program did to them. Time is modelled, in ns.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "dac_array.h"
#include "pcdefs.h"

namespace simpc
{

using ::DacArray;
using TextPage = std::array<uint16_t, TEXT_COLUMNS * TEXT_ROWS>;

// Mode 13h on a VGA: 449 lines of 31.78 us (70.09 Hz); the retrace bit is
// set on lines 412..413 and the display blanked up to line 441.
struct Timing {
	uint64_t line_ns = 31778;
	unsigned lines_per_frame = 449;
	unsigned retrace_first_line = 412;
	unsigned retrace_last_line = 413;
	unsigned blank_last_line = 441;
	// The tests' round figures for a port access, the CPU's own time in it included: an
	// OUT the whole 8-bit ISA I/O cycle (750 ns: six 8 MHz bus clocks, as the IBM PC AT
	// Technical Reference gives its 8-bit I/O channel), an IN a slower 1 us, erring slow.
	// The clock-table model (harness/clock_table.h) sets them to the cycle beyond its
	// CPU's own instead.
	uint64_t in_ns = 1000; // an ISA IN
	uint64_t out_ns = 750; // an ISA OUT
	// IRQ0's period, the BIOS's timer tick.
	uint64_t tick_ns = uint64_t(TIMER_TICK_DIVISOR) * 1000000000 / TIMER_INPUT_HZ;

	uint64_t frame_ns() const
	{
		return line_ns * lines_per_frame;
	}
};

enum class Direction { write, read };

// One run of DAC data-port accesses after an index write.
struct DacTransfer {
	Direction direction;
	uint64_t start_ns; // first data byte
	uint64_t end_ns;   // last data byte
	uint64_t start_frame, end_frame;
	unsigned start_line, end_line;
	int64_t into_retrace_ns; // first byte after the start of its frame's retrace (< 0: before)
	unsigned length;         // data bytes
	unsigned first_entry;    // the index it started at
	bool broken;             // another port access came between its first and last byte
	std::vector<uint8_t> data; // the bytes moved, in order
	DacArray dac_after;        // the whole DAC after its last byte
};

struct Event {
	enum Kind { set_mode, set_cursor, video_write, key_read, exit } kind;
	uint64_t ns;
	uint32_t value;  // mode, cursor shape, character read, return code, or write offset
	uint32_t length; // bytes, for video_write
};

// One byte through an I/O port, sampled at ns.
struct PortAccess {
	uint64_t ns;
	uint16_t port;
	uint8_t value;
	bool is_write;
};

class Pc
{
      public:
	explicit Pc(const Timing &timing = Timing());

	// Clock.
	uint64_t now() const
	{
		return now_;
	}
	void advance(uint64_t ns)
	{
		now_ += ns;
	}
	const Timing &timing() const
	{
		return timing_;
	}
	uint64_t frame_at(uint64_t ns) const;
	uint64_t line_start(uint64_t frame, unsigned line) const;
	unsigned line_at(uint64_t ns) const;
	uint64_t retrace_start(uint64_t frame) const;
	uint64_t blank_end(uint64_t frame) const;
	bool in_retrace(uint64_t ns) const;

	// I/O ports. Each access samples the hardware now, then costs its bus time.
	uint8_t port_in(uint16_t port);
	void port_out(uint16_t port, uint8_t value);

	// BIOS video services.
	void set_video_mode(uint8_t mode);
	void set_cursor_shape(uint16_t shape);
	uint8_t video_mode() const
	{
		return mode_;
	}
	uint16_t cursor_shape() const
	{
		return cursor_;
	}

	// DOS console: characters as DOS delivers them, each available from the
	// start of a scan line of a frame, any line, a retrace's among them.
	void schedule_char(uint64_t frame, uint8_t ch, unsigned line = 0);
	// 0, then the scan code.
	void schedule_function_key(uint64_t frame, uint8_t scan_code, unsigned line = 0);
	// Waits (advancing the clock) for the next character; none queued at all gives nullopt.
	std::optional<uint8_t> read_char();
	size_t chars_left() const
	{
		return keys_.size();
	}
	// When each key still queued was pressed, once a press (a function key's two
	// characters come from one), in order.
	std::vector<uint64_t> key_presses() const;

	// DOS console output: what the program printed, in order.
	void print(const std::string &text)
	{
		console_ += text;
	}
	const std::string &console() const
	{
		return console_;
	}

	// DOS process exit.
	void terminate(uint8_t code);
	bool exited() const
	{
		return return_code_.has_value();
	}
	std::optional<uint8_t> return_code() const
	{
		return return_code_;
	}

	// Memory: the A000h segment and the colour text page at B800h.
	uint8_t *video_memory()
	{
		return vram_.data();
	}
	const uint8_t *video_memory() const
	{
		return vram_.data();
	}
	void write_video(uint16_t offset, const void *src, size_t count);
	const TextPage &text() const
	{
		return text_;
	}

	// DAC.
	const DacArray &dac() const
	{
		return dac_;
	}
	void set_dac(const DacArray &dac)
	{
		dac_ = dac;
	}
	// The visible screen through the DAC: 320x200 RGB, 8 bits a component.
	std::vector<uint8_t> screen_rgb() const;

	// The log.
	const std::vector<DacTransfer> &transfers() const
	{
		return transfers_;
	}
	std::vector<DacTransfer> uploads() const; // write transfers only
	const std::vector<Event> &events() const
	{
		return events_;
	}
	void record_ports(bool on)
	{
		record_ports_ = on;
	}
	const std::vector<PortAccess> &ports() const
	{
		return ports_;
	}
	unsigned stray_port_accesses() const
	{
		return stray_ports_;
	}

      private:
	void log_port(uint16_t port, uint8_t value, bool is_write);
	void dac_index(Direction dir, uint8_t index);
	void dac_data(Direction dir, uint8_t *value);
	void break_transfer();

	Timing timing_;
	uint64_t now_ = 0;

	DacArray dac_{};
	uint8_t write_index_ = 0, read_index_ = 0, component_ = 0;
	Direction dac_mode_ = Direction::write;

	uint8_t mode_ = VIDEO_MODE_TEXT_80X25;
	uint16_t cursor_ = CURSOR_SHAPE_UNDERLINE;
	std::vector<uint8_t> vram_;
	TextPage text_{};

	struct Key {
		uint64_t at_ns;
		uint8_t ch;
	};
	std::deque<Key> keys_;
	std::optional<uint8_t> return_code_;
	std::string console_;

	std::vector<DacTransfer> transfers_;
	bool transfer_open_ = false; // the last transfer may take more bytes
	std::vector<Event> events_;
	bool record_ports_ = false;
	std::vector<PortAccess> ports_;
	unsigned stray_ports_ = 0;
};

// What a mode set loads into the DAC: deliberately not black, so a program
// that draws before blacking the palette shows its picture at once.
DacArray default_dac(uint8_t mode);

// Mode 13h pixels through a DAC: 320x200 RGB, 8 bits a component.
std::vector<uint8_t> screen_rgb(const uint8_t *pixels, const DacArray &dac);

} // namespace simpc

#endif
