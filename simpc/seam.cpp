#include "seam.h"

#include <cstring>
#include <string>

#include "bios.h"
#include "farmem.h"
#include "io.h"
#include "pcdefs.h"

namespace simpc
{

static Pc *the_pc;

void attach(Pc *pc)
{
	the_pc = pc;
}

static Pc &pc()
{
	if (!the_pc)
		throw std::logic_error("no simulated PC attached");
	return *the_pc;
}

static void video_services(const biosregs &in)
{
	switch (in.ah) {
	case BIOS_SET_MODE:
		pc().set_video_mode(in.al);
		return;
	case BIOS_SET_CURSOR_SHAPE:
		pc().set_cursor_shape(in.cx);
		return;
	}
	throw std::runtime_error("unsupported INT 10h function " + std::to_string(in.ah));
}

static void dos_services(const biosregs &in, biosregs &out)
{
	switch (in.ah) {
	case DOS_DIRECT_INPUT: {
		std::optional<uint8_t> ch = pc().read_char();
		if (!ch)
			throw NoMoreKeys();
		out.al = *ch;
		return;
	}
	case DOS_TERMINATE:
		pc().terminate(in.al);
		throw ProcessExit{ in.al };
	}
	throw std::runtime_error("unsupported INT 21h function " + std::to_string(in.ah));
}

} // namespace simpc

using simpc::pc;

extern "C" {

u8 inb(u16 port)
{
	return pc().port_in(port);
}

void outb(u8 value, u16 port)
{
	pc().port_out(port, value);
}

void outsb(u16 port, const void *src, u16 count)
{
	const u8 *p = static_cast<const u8 *>(src);
	while (count--)
		pc().port_out(port, *p++);
}

void insb(u16 port, void *dst, u16 count)
{
	u8 *p = static_cast<u8 *>(dst);
	while (count--)
		*p++ = pc().port_in(port);
}

void intcall(u8 int_no, const struct biosregs *in, struct biosregs *out)
{
	biosregs result = *in;
	if (int_no == INT_VIDEO)
		simpc::video_services(*in);
	else if (int_no == INT_DOS)
		simpc::dos_services(*in, result);
	else
		throw std::runtime_error("unsupported interrupt " + std::to_string(int_no));
	if (out)
		*out = result;
}

// On the host, far data is ordinary memory.
void far_read(void *dst, const void *far_src, u16 count)
{
	std::memcpy(dst, far_src, count);
}

void video_write(u16 offset, const void *far_src, u16 count)
{
	pc().write_video(offset, far_src, count);
}
}
