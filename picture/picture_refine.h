// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_REFINE_H
#define SPLASH_PICTURE_REFINE_H

#include "picture_block.h"

#include <cstdint>
#include <libimagequant.h>
#include <vector>

namespace picture
{

// Each entry in use but `keep_entry` to the 6-bit colour nearest the mean of its pixels: the
// least squared error the block's indices allow, never more than before.
void snap_to_means(Block &block, const std::vector<std::uint8_t> &rgb, int keep_entry);

// Rounds of mapping `image`, the picture `rgb`, anew with the block's palette held fixed,
// dithered or not, then snap_to_means. The block ends as the round of least error left it,
// or as it came should none do better.
void refine_against_remap(Block &block, const std::vector<std::uint8_t> &rgb, liq_attr *attr,
                          liq_image *image, bool dither, int keep_entry);

} // namespace picture

#endif
