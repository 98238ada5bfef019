// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules say of a picture block: whether bytes are one, and its figures.
#include "picture_rules.h"

#include "pcdefs.h"
#include "picture.h"

#include <algorithm>

namespace picture
{

// Tests raw bytes for size and palette range, answering in words that are empty when nothing is
// wrong, and tallies a block's colours.
const char *const taken_as_block = "picture block, taken as it stands";
const char *const palette_order_kept = "palette order kept";

// Colours are counted as distinct indices seen in the pixels, 0 included; the palette's range
// covers unused entries too.
Figures figures(const Block &block)
{
	Figures f;
	std::array<bool, 256> used{};
	for (std::uint8_t p : block.pixels) {
		used[p] = true;
		f.background += p == 0;
	}
	f.colours_used = static_cast<int>(std::count(used.begin(), used.end(), true));
	f.palette_min = *std::min_element(block.palette.begin(), block.palette.end());
	f.palette_max = *std::max_element(block.palette.begin(), block.palette.end());
	return f;
}

std::string block_problem(const std::vector<std::uint8_t> &bytes)
{
	// Checked first, so the loop below cannot index past the end.
	if (bytes.size() != PICTURE_BLOCK_SIZE)
		return "is " + std::to_string(bytes.size()) + " bytes, a picture block is " +
		       std::to_string(PICTURE_BLOCK_SIZE);
	for (std::size_t i = VGA_MODE13_PIXELS; i < PICTURE_BLOCK_SIZE; i++)
		if (bytes[i] > VGA_DAC_MAX) {
			// Byte 7 past the pixels is in entry 2, and 7 % 3 = 1 makes it green.
			std::size_t entry = (i - VGA_MODE13_PIXELS) / 3;
			static const char *const names[] = { "red", "green", "blue" };
			return "palette entry " + std::to_string(entry) + " has " +
			       names[(i - VGA_MODE13_PIXELS) % 3] + " " + std::to_string(bytes[i]) +
			       ", over 63";
		}
	return "";
}

} // namespace picture
