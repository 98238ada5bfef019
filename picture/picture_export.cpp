// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_export.h"

#include "picture_levels.h"
#include "png_write.h"

namespace picture
{

// Widens each palette component from the DAC's range to 8 bits, then writes it with the pixel
// indices unchanged, at screen size.
void write_png(const std::string &path, const Block &block)
{
	std::vector<std::uint8_t> palette(block.palette.size());
	for (std::size_t i = 0; i < palette.size(); i++)
		palette[i] = dac_to_8bit(block.palette[i]);
	write_indexed_png(path, block.pixels.data(), screen_width, screen_height, palette);
}

} // namespace picture
