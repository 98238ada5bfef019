// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_IMPORT_H
#define SPLASH_PICTURE_IMPORT_H

#include "picture_block.h"
#include "picture_fit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace picture
{

struct ImportOptions {
	Fit fit = Fit::contain;
	std::uint32_t background = 0; // 0xRRGGBB
	bool dither = true;
};

struct Imported {
	Block block;
	std::vector<std::string> notes; // lines for stdout before the figures
	std::string figures;            // the one line of figures
};

// Any accepted picture file to a block; throws FileError naming `path`.
Imported import_picture(const std::string &path, const ImportOptions &options);

} // namespace picture

#endif
