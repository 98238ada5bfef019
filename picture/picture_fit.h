// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_FIT_H
#define SPLASH_PICTURE_FIT_H

#include "file_read.h"
#include "picture_rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace picture
{

// A picture decoded, turned upright, brought to sRGB, blended over the background and fitted.
struct Fitted {
	Format format = Format::none;   // as the header told it
	int width = 0, height = 0;      // as stored
	int frames = 1;                 // of an animation or a collection: the first is used
	std::string fitting;            // what was done, for the figures
	bool has_background = false;    // bands or transparency show the background colour
	std::vector<std::string> notes; // what the user should know, each a line
	std::vector<std::uint8_t> rgb;  // 320x200, three bytes a pixel, top row first
};

// picblock's decoders: every format it takes, a PNG held whole only when interlaced.
extern const Decoder picblock_decoder;

// A picture whose header `open_picture` took; throws FileError naming `path` for one that
// cannot be decoded or is too large.
Fitted fit_picture(const std::string &path, const InputFile &in, const Header &header, Fit fit,
                   std::uint32_t background);

} // namespace picture

#endif
