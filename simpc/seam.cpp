// SPDX-License-Identifier: GPL-3.0-or-later
#include "seam.h"

#include <cstring>

#include "platform/bios.h"
#include "platform/farmem.h"
#include "platform/io.h"
#include "services.h"

namespace simpc
{

// Passes the program's port, interrupt and video memory calls to the one attached PC, and turns
// service outcomes that can't return normally into exceptions. A PC must be attached before any of
// these calls, and must outlive them, as only its pointer is kept.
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
	// Each byte is a port access of its own, with its own bus time. A count of 0 makes none.
	while (count--)
		pc().port_out(port, *p++);
}

void insb(u16 port, void *dst, u16 count)
{
	u8 *p = static_cast<u8 *>(dst);
	while (count--)
		*p++ = pc().port_in(port);
}

void intcall_cx(u8 int_no, u16 ax, u16 cx)
{
	// The registers are local, so a result such as the character read into AL doesn't reach the
	// caller.
	biosregs regs{};
	regs.ax = ax;
	regs.cx = cx;
	// No memory reader is passed, so printing a string comes back as unsupported.
	switch (simpc::serve_interrupt(pc(), int_no, regs)) {
	case simpc::Served::no_key:
		throw simpc::NoMoreKeys();
	case simpc::Served::exited:
		// The code is set by then: serve_interrupt answers exited only after terminate has stored
		// it.
		throw simpc::ProcessExit{ *pc().return_code() };
	case simpc::Served::unsupported:
		throw std::runtime_error("unsupported " + simpc::service_name(int_no, regs));
	case simpc::Served::hung:
		throw std::runtime_error(simpc::service_name(int_no, regs) +
		                         " would hang: " + simpc::hang_reason(pc(), regs));
	default:
		break;
	}
}

// CX as a service that does not read it finds it: whatever was there, here 0.
void intcall(u8 int_no, u16 ax)
{
	intcall_cx(int_no, ax, 0);
}

void intcall_final(u8 int_no, u16 ax)
{
	intcall(int_no, ax);
	// Keeps the noreturn promise: a terminate call has already left intcall as ProcessExit.
	throw std::logic_error("a service that ends the process came back");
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
