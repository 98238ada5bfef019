// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc.h"

#include <algorithm>
#include <cstring>

#include "pcdefs.h"

namespace simpc
{

// Models a VGA, its keyboard queue and its DOS exit on one nanosecond clock, and logs what a
// program does to them. Frame and scan line are worked out from the clock by division, so nothing
// ticks in the background. Port accesses sample the hardware at the current time and then move the
// clock on, while a key read may jump it forward to the key's arrival. DAC data bytes are grouped
// into transfers, which index writes close and other port traffic marks broken.
Pc::Pc(const Timing &timing) : timing_(timing), vram_(SEGMENT_BYTES, 0)
{
	dac_ = default_dac(mode_);
	text_.fill(TEXT_BLANK_CELL);
}

uint64_t Pc::frame_at(uint64_t ns) const
{
	return ns / timing_.frame_ns();
}

uint64_t Pc::line_start(uint64_t frame, unsigned line) const
{
	return frame * timing_.frame_ns() + line * timing_.line_ns;
}

unsigned Pc::line_at(uint64_t ns) const
{
	return static_cast<unsigned>(ns % timing_.frame_ns() / timing_.line_ns);
}

uint64_t Pc::retrace_start(uint64_t frame) const
{
	return frame * timing_.frame_ns() + timing_.retrace_first_line * timing_.line_ns;
}

uint64_t Pc::blank_end(uint64_t frame) const
{
	return frame * timing_.frame_ns() + (timing_.blank_last_line + 1) * timing_.line_ns;
}

bool Pc::in_retrace(uint64_t ns) const
{
	unsigned line = line_at(ns);
	return line >= timing_.retrace_first_line && line <= timing_.retrace_last_line;
}

void Pc::log_port(uint16_t port, uint8_t value, bool is_write)
{
	if (record_ports_)
		ports_.push_back({ now_, port, value, is_write });
}

// Any access but the next data byte interrupts a transfer still under way.
void Pc::break_transfer()
{
	// A transfer that already has all its bytes can't be broken. One cut short stays open, so
	// later data bytes still join it, now marked broken.
	if (transfer_open_ && transfers_.back().length < VGA_DAC_BYTES)
		transfers_.back().broken = true;
}

void Pc::dac_index(Direction dir, uint8_t index)
{
	// Must come before the transfer is closed, since break_transfer looks only at an open one.
	break_transfer();
	transfer_open_ = false;
	dac_mode_ = dir;
	// An index write restarts at red, even when the last entry got only one or two of its
	// components.
	component_ = 0;
	if (dir == Direction::write)
		write_index_ = index;
	else
		read_index_ = index;
}

void Pc::dac_data(Direction dir, uint8_t *value)
{
	if (dir != dac_mode_) {
		// Reading in write mode or writing in read mode: count it, start afresh.
		break_transfer();
		transfer_open_ = false;
		dac_mode_ = dir;
		component_ = 0;
	}
	// A full transfer is followed by a new one even without an index write, so none grows past
	// VGA_DAC_BYTES.
	if (!transfer_open_ || transfers_.back().length == VGA_DAC_BYTES) {
		DacTransfer t{};
		t.direction = dir;
		t.start_ns = now_;
		t.start_frame = frame_at(now_);
		t.start_line = line_at(now_);
		t.into_retrace_ns =
		    static_cast<int64_t>(now_) - static_cast<int64_t>(retrace_start(t.start_frame));
		t.first_entry = dir == Direction::write ? write_index_ : read_index_;
		transfers_.push_back(std::move(t));
		transfer_open_ = true;
	}

	// A reference, so that the step below moves the register itself. Entry 5, component 2 is cell
	// 17; after it comes entry 6, component 0.
	uint8_t &index = dir == Direction::write ? write_index_ : read_index_;
	uint8_t &cell = dac_[index * 3 + component_];
	if (dir == Direction::write)
		cell = *value & VGA_DAC_MAX; // 6-bit DAC: the top two bits are dropped
	else
		*value = cell;
	if (++component_ == 3) {
		component_ = 0;
		index++; // wraps from entry 255 to 0
	}

	DacTransfer &t = transfers_.back();
	t.data.push_back(*value);
	t.length++;
	// The end fields and the DAC copy are rewritten on each byte, so they hold the state at the
	// last one whenever the transfer stops.
	t.end_ns = now_;
	t.end_frame = frame_at(now_);
	t.end_line = line_at(now_);
	t.dac_after = dac_;
}

uint8_t Pc::port_in(uint16_t port)
{
	uint8_t value = 0xFF; // an unanswered read sees the bus float high

	if (port == VGA_DAC_DATA) {
		dac_data(Direction::read, &value);
	} else if (port == KEYBOARD_DATA) {
		value = 0; // another chip: the DAC goes on; the scan code itself is not modelled
	} else {
		break_transfer();
		switch (port) {
		case VGA_INPUT_STATUS_1:
			value = in_retrace(now_) ? VGA_STATUS_VRETRACE : 0;
			break;
		case VGA_DAC_READ_INDEX: // DAC state: 3 after a read index, 0 after a write index
			value = dac_mode_ == Direction::read ? VGA_DAC_STATE_READ : 0;
			break;
		case VGA_DAC_WRITE_INDEX:
			value = write_index_;
			break;
		default:
			stray_ports_++;
			break;
		}
	}
	// Logged before the clock moves, so the record has the time at which the value was sampled.
	log_port(port, value, false);
	now_ += timing_.in_ns;
	return value;
}

void Pc::port_out(uint16_t port, uint8_t value)
{
	switch (port) {
	case VGA_DAC_DATA:
		dac_data(Direction::write, &value);
		break;
	case VGA_DAC_WRITE_INDEX:
		dac_index(Direction::write, value);
		break;
	case VGA_DAC_READ_INDEX:
		dac_index(Direction::read, value);
		break;
	case PIC_COMMAND: // an interrupt handler's EOI: another chip, the DAC goes on
		break;
	default:
		break_transfer();
		stray_ports_++;
		break;
	}
	log_port(port, value, true);
	now_ += timing_.out_ns;
}

void Pc::set_video_mode(uint8_t mode)
{
	// A mode set clears video memory and reloads the DAC, as the BIOS does.
	mode_ = mode;
	std::fill(vram_.begin(), vram_.end(), 0);
	text_.fill(TEXT_BLANK_CELL);
	cursor_ = CURSOR_SHAPE_UNDERLINE;
	dac_ = default_dac(mode);
	transfer_open_ = false;
	events_.push_back({ Event::set_mode, now_, mode, 0 });
}

void Pc::set_cursor_shape(uint16_t shape)
{
	cursor_ = shape;
	events_.push_back({ Event::set_cursor, now_, shape, 0 });
}

void Pc::schedule_char(uint64_t frame, uint8_t ch, unsigned line)
{
	Key k{ line_start(frame, line), ch };
	// upper_bound puts a character after those already queued for the same time. A function key
	// relies on this: its 0 must be read before its scan code.
	auto pos = std::upper_bound(keys_.begin(), keys_.end(), k,
	                            [](const Key &a, const Key &b) { return a.at_ns < b.at_ns; });
	keys_.insert(pos, k);
}

void Pc::schedule_function_key(uint64_t frame, uint8_t scan_code, unsigned line)
{
	schedule_char(frame, 0, line);
	schedule_char(frame, scan_code, line);
}

std::vector<uint64_t> Pc::key_presses() const
{
	std::vector<uint64_t> at;
	// Comparing with the last time alone is enough, because keys_ is kept in time order.
	for (const Key &k : keys_)
		if (at.empty() || at.back() != k.at_ns)
			at.push_back(k.at_ns);
	return at;
}

std::optional<uint8_t> Pc::read_char()
{
	if (keys_.empty())
		return std::nullopt;
	Key k = keys_.front();
	keys_.pop_front();
	// Waits for a key still to come, but never sets the clock back: at 500, a key due at 300 is
	// read at 500.
	now_ = std::max(now_, k.at_ns);
	events_.push_back({ Event::key_read, now_, k.ch, 0 });
	return k.ch;
}

void Pc::terminate(uint8_t code)
{
	return_code_ = code;
	events_.push_back({ Event::exit, now_, code, 0 });
}

void Pc::write_video(uint16_t offset, const void *src, size_t count)
{
	// Clips at the segment's end instead of wrapping: 10 bytes at offset 65530 store only 6. A
	// 16-bit offset can't pass the end of the 64 KiB, so the subtraction doesn't underflow.
	size_t n = std::min(count, vram_.size() - offset);
	std::memcpy(vram_.data() + offset, src, n);
	events_.push_back({ Event::video_write, now_, offset, static_cast<uint32_t>(count) });
}

std::vector<uint8_t> Pc::screen_rgb() const
{
	// The qualified name picks the free function, which this member would otherwise hide.
	return simpc::screen_rgb(vram_.data(), dac_);
}

// Reads VGA_MODE13_PIXELS bytes from pixels, which must hold that many. A pixel of value 2 takes
// its colour from DAC bytes 6, 7 and 8.
std::vector<uint8_t> screen_rgb(const uint8_t *pixels, const DacArray &dac)
{
	std::vector<uint8_t> rgb(VGA_MODE13_PIXELS * 3);
	for (int i = 0; i < VGA_MODE13_PIXELS; i++)
		for (int c = 0; c < 3; c++)
			rgb[i * 3 + c] = dac_to_8bit(dac[pixels[i] * 3 + c]);
	return rgb;
}

std::vector<DacTransfer> Pc::uploads() const
{
	std::vector<DacTransfer> out;
	for (const DacTransfer &t : transfers_)
		if (t.direction == Direction::write)
			out.push_back(t);
	return out;
}

DacArray default_dac(uint8_t mode)
{
	DacArray d;
	for (int i = 0; i < VGA_DAC_ENTRIES; i++) {
		// The remainder keeps components within 6 bits. Only red depends on the mode: entry 0 in
		// mode 3 is 10, 3, 1.
		d[i * 3 + 0] = static_cast<uint8_t>((i * 5 + 7 + mode) % 64);
		d[i * 3 + 1] = static_cast<uint8_t>((i * 11 + 3) % 64);
		d[i * 3 + 2] = static_cast<uint8_t>((i * 17 + 1) % 64);
	}
	return d;
}

} // namespace simpc
