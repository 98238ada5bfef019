// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_QUANTIZE_H
#define SPLASH_PICTURE_QUANTIZE_H

#include "picture_block.h"

#include <cstdint>
#include <vector>

namespace picture
{

struct Paletted {
	Block block;
	bool quantized = false; // false when every pixel kept its own rounded colour
};

// 320x200 8-bit RGB to a block. Entry 0 is the background colour when the picture shows it,
// else the darkest colour used. Pictures whose colours, rounded to 6 bits, fit are taken
// exactly; others are quantized and their palette refined against the mapping it gives, in
// the DAC's 6 bits, dithered unless `dither` is false.
Paletted palette_picture(const std::vector<std::uint8_t> &rgb, bool has_background,
                         std::uint32_t background, bool dither);

// The PSNR in dB of the colours the DAC shows for `block` against `rgb`; infinite if equal.
double shown_psnr(const Block &block, const std::vector<std::uint8_t> &rgb);

} // namespace picture

#endif
