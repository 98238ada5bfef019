// SPDX-License-Identifier: GPL-3.0-or-later
#include "services.h"

#include "hex.h"
#include "pcdefs.h"

namespace simpc
{

// Picks a service by interrupt vector, then by AH, acts it out on the simulated PC and reports the
// outcome as a Served value. Failures are returned, not thrown, so each caller decides how to stop
// its run. Results go back in the registers, and a call that isn't served leaves both PC and
// registers alone.
static Served video_services(Pc &pc, biosregs &r)
{
	switch (r.ah) {
	case BIOS_SET_MODE:
		pc.set_video_mode(r.al);
		return Served::mode_set;
	case BIOS_SET_CURSOR_SHAPE:
		// Some 386 BIOSes lock up here unless AL holds the current video mode.
		if (r.al != pc.video_mode())
			return Served::hung;
		pc.set_cursor_shape(r.cx);
		return Served::cursor_set;
	}
	return Served::unsupported;
}

// DOS prints up to the '$'; a string with none in its segment would run away.
static Served print_string(Pc &pc, uint16_t ds, uint16_t dx, const ReadMemory &read_memory)
{
	if (!read_memory)
		return Served::unsupported;
	std::string text;
	for (uint32_t n = 0; n < SEGMENT_BYTES; n++) {
		// The offset wraps within the segment, as 16-bit addressing does: DX FFFFh is followed by
		// offset 0, with DS unchanged.
		uint16_t offset = static_cast<uint16_t>(dx + n);
		char c = static_cast<char>(read_memory(ds * uint32_t{ PARAGRAPH_BYTES } + offset));
		if (c == '$') {
			// The text is printed only once its '$' is found, so a string without one leaves the
			// console untouched.
			pc.print(text);
			return Served::printed;
		}
		text += c;
	}
	return Served::bad_string;
}

static Served dos_services(Pc &pc, biosregs &r, uint16_t ds, const ReadMemory &read_memory)
{
	switch (r.ah) {
	case DOS_DIRECT_INPUT: {
		std::optional<uint8_t> ch = pc.read_char();
		if (!ch)
			return Served::no_key;
		// Only AL changes; AH still holds the function number, which service_name reads after the
		// call.
		r.al = *ch;
		return Served::key_read;
	}
	case DOS_PRINT_STRING:
		return print_string(pc, ds, r.dx, read_memory);
	case DOS_TERMINATE:
		pc.terminate(r.al);
		return Served::exited;
	}
	return Served::unsupported;
}

Served serve_interrupt(Pc &pc, uint8_t vector, biosregs &regs, uint16_t ds,
                       const ReadMemory &read_memory)
{
	switch (vector) {
	case INT_VIDEO:
		return video_services(pc, regs);
	case INT_DOS:
		return dos_services(pc, regs, ds, read_memory);
	}
	return Served::unsupported;
}

std::string hang_reason(const Pc &pc, const biosregs &regs)
{
	return "AL is " + common::hex(regs.al, 2) + "h, not the current mode " +
	       common::hex(pc.video_mode(), 2) + "h, and some BIOSes lock up on that";
}

std::string service_name(uint8_t vector, const biosregs &regs)
{
	std::string name = "INT " + common::hex(vector, 2) + "h";
	// AH is named only for the vectors served here, where it selects the function.
	if (vector == INT_VIDEO || vector == INT_DOS)
		name += " function " + common::hex(regs.ah, 2) + "h";
	return name;
}

} // namespace simpc
