#ifndef PALETTE_DAC_ARRAY_H
#define PALETTE_DAC_ARRAY_H

// Host side: the whole DAC as the tools, the simulated PC and the judge hold it,
// unsigned 6-bit components in the program's Palette order.

#include <array>
#include <cstdint>

#include "pcdefs.h"

using DacArray = std::array<std::uint8_t, VGA_DAC_BYTES>;

#endif
