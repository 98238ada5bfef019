// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PALETTE_DAC_ARRAY_H
#define PALETTE_DAC_ARRAY_H

// Host side: the whole DAC as the tools, the simulated PC and the judge hold it,
// unsigned 6-bit components in the program's Palette order.

#include <array>
#include <cstdint>

#include "pcdefs.h"

using DacArray = std::array<std::uint8_t, VGA_DAC_BYTES>;

// A 6-bit DAC level as the 8 bits a screen shows: the top bits repeated below.
inline std::uint8_t dac_to_8bit(std::uint8_t v)
{
	return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

#endif
