// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_COMMON_HEX_H
#define SPLASH_COMMON_HEX_H

// Hexadecimal as messages about the PC write it: upper case, zero-padded,
// no suffix (callers add the "h" where the text wants one).

#include <cstdio>
#include <string>

namespace common
{

inline std::string hex(unsigned value, int digits = 4)
{
	char buf[16];
	std::snprintf(buf, sizeof buf, "%0*X", digits, value);
	return buf;
}

// A real-mode address as segment:offset.
inline std::string where(unsigned segment, unsigned offset)
{
	return hex(segment) + ":" + hex(offset);
}

} // namespace common

#endif
