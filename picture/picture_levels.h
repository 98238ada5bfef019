// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_LEVELS_H
#define SPLASH_PICTURE_LEVELS_H

#include <cstdint>

namespace picture
{

// An 8-bit component to the DAC's 6 bits, nearest; no ties since 255 is odd.
inline std::uint8_t to_6bit(std::uint8_t v)
{
	return static_cast<std::uint8_t>((v * 63 + 127) / 255);
}

} // namespace picture

#endif
