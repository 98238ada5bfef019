// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SIMPC_SEAM_H
#define SIMPC_SEAM_H

// Links the DOS program's sources against a simulated PC: the port helpers,
// the interrupt call and the far copies all act on the PC set here.

#include <stdexcept>

#include "pc.h"

namespace simpc
{

// Where the host build's port and interrupt calls go. Not owned.
void attach(Pc *pc);

// Thrown by the DOS terminate call, which never returns.
struct ProcessExit {
	uint8_t code;
};

// The program waited for a key when none was ever going to come.
struct NoMoreKeys : std::runtime_error {
	NoMoreKeys() : std::runtime_error("read a key with none left to arrive") {}
};

} // namespace simpc

#endif
