// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_block.h"

#include "atomic_file.h"

#include <algorithm>

namespace picture
{

Block read_block(const std::string &path)
{
	return parse_block(input_name(path), read_whole_file(path));
}

Block parse_block(const std::string &name, const std::vector<std::uint8_t> &bytes)
{
	std::string problem = block_problem(bytes);
	if (!problem.empty())
		throw FileError(name, "not a picture block: " + problem);
	Block block;
	// Neither copy checks a length, so block_problem has to come first: the palette takes whatever
	// follows the first VGA_MODE13_PIXELS bytes.
	std::copy(bytes.begin(), bytes.begin() + VGA_MODE13_PIXELS, block.pixels.begin());
	std::copy(bytes.begin() + VGA_MODE13_PIXELS, bytes.end(), block.palette.begin());
	return block;
}

void write_block(const std::string &path, const Block &block)
{
	// The order parse_block reads back: pixels, then palette, with nothing before, between or
	// after them.
	std::vector<std::uint8_t> bytes(block.pixels.begin(), block.pixels.end());
	bytes.insert(bytes.end(), block.palette.begin(), block.palette.end());
	write_file_atomically(path, bytes);
}

} // namespace picture
