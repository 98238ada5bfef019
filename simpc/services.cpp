#include "services.h"

#include "hex.h"
#include "pcdefs.h"

namespace simpc
{

static Served video_services(Pc &pc, biosregs &r)
{
	switch (r.ah) {
	case BIOS_SET_MODE:
		pc.set_video_mode(r.al);
		return Served::mode_set;
	case BIOS_SET_CURSOR_SHAPE:
		pc.set_cursor_shape(r.cx);
		return Served::cursor_set;
	}
	return Served::unsupported;
}

static Served dos_services(Pc &pc, biosregs &r)
{
	switch (r.ah) {
	case DOS_DIRECT_INPUT: {
		std::optional<uint8_t> ch = pc.read_char();
		if (!ch)
			return Served::no_key;
		r.al = *ch;
		return Served::key_read;
	}
	case DOS_TERMINATE:
		pc.terminate(r.al);
		return Served::exited;
	}
	return Served::unsupported;
}

Served serve_interrupt(Pc &pc, uint8_t vector, biosregs &regs)
{
	switch (vector) {
	case INT_VIDEO:
		return video_services(pc, regs);
	case INT_DOS:
		return dos_services(pc, regs);
	}
	return Served::unsupported;
}

std::string service_name(uint8_t vector, const biosregs &regs)
{
	std::string name = "INT " + hex(vector, 2) + "h";
	if (vector == INT_VIDEO || vector == INT_DOS)
		name += " function " + hex(regs.ah, 2) + "h";
	return name;
}

} // namespace simpc
