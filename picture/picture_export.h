// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_EXPORT_H
#define SPLASH_PICTURE_EXPORT_H

#include <string>

#include "picture_block.h"

namespace picture
{

// An indexed 8-bit PNG holding all 256 palette entries, scaled to 8 bits.
void write_png(const std::string &path, const Block &block);

} // namespace picture

#endif
