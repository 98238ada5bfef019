// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_SERVICES_H
#define SIMPC_SERVICES_H

// The BIOS video and DOS services the program calls, acted out on a
// simulated PC: the one place that reads AH. The link-time seam and the
// emulator's interrupt hook both come here. The BIOS is the strictest one
// known: where some BIOS hangs on a call, this one stops the run.

#include <functional>
#include <string>

#include "pc.h"
#include "types.h"

// Registers handed to and returned from a real-mode software interrupt.
struct biosregs {
	union {
		u16 ax;
		struct {
			u8 al, ah;
		};
	};
	union {
		u16 bx;
		struct {
			u8 bl, bh;
		};
	};
	union {
		u16 cx;
		struct {
			u8 cl, ch;
		};
	};
	union {
		u16 dx;
		struct {
			u8 dl, dh;
		};
	};
	u16 si;
	u16 di;
	u16 flags;
};

namespace simpc
{

enum class Served {
	mode_set,    // INT 10h/00h: video memory cleared, the DAC reloaded
	cursor_set,  // INT 10h/01h
	hung,        // INT 10h/01h with AL not the current mode: some BIOSes never return
	key_read,    // INT 21h/07h: the character is in AL
	printed,     // INT 21h/09h: the text at DS:DX, up to its '$', went to the console
	bad_string,  // INT 21h/09h with no '$' in the 64 KiB from DS:DX: nothing printed
	no_key,      // INT 21h/07h with none left to arrive: the call would never return
	exited,      // INT 21h/4Ch: the process has ended with AL
	unsupported, // anything else: nothing was done
};

// The caller's memory as a service reads it: the byte at a linear address.
using ReadMemory = std::function<uint8_t(uint32_t linear)>;

// Serves INT vector with the registers in regs and the caller's DS; results are left
// in regs. Services that take a string from DS:DX read it through read_memory.
Served serve_interrupt(Pc &pc, uint8_t vector, biosregs &regs, uint16_t ds = 0,
                       const ReadMemory &read_memory = nullptr);

// "INT 21h function 09h", or "INT 16h" for a vector with no functions served.
std::string service_name(uint8_t vector, const biosregs &regs);

// Why a call served as Served::hung would never come back.
std::string hang_reason(const Pc &pc, const biosregs &regs);

} // namespace simpc

#endif
