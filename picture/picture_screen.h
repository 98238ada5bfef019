// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_SCREEN_H
#define SPLASH_PICTURE_SCREEN_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture_block.h"

namespace picture
{

// A 320x200 PNG whose pixels are all opaque is taken as it is: an indexed one index for index
// into `block`, keeping its palette order; either kind fills `rgb` with its 8-bit colours.
// A PNG libpng fails on is `other`, its complaint ("IDAT: CRC error") left in `damage`.
enum class ScreenPng { other, indexed, rgb };
ScreenPng read_screen_png(const std::vector<std::uint8_t> &bytes, Block &block,
                          std::vector<std::uint8_t> &rgb, std::string *damage = nullptr);

} // namespace picture

#endif
