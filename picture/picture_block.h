#ifndef SPLASH_PICTURE_BLOCK_H
#define SPLASH_PICTURE_BLOCK_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dac_array.h"
#include "file_read.h"
#include "pcdefs.h"
#include "picture.h"
#include "picture_rules.h"

namespace picture
{

constexpr int width = VGA_MODE13_WIDTH;
constexpr int height = VGA_MODE13_HEIGHT;
constexpr std::uint8_t max_intensity = VGA_DAC_MAX;

// Mode 13h video memory (top row first), then 256 red, green, blue entries of 6 bits.
struct Block {
	std::array<std::uint8_t, VGA_MODE13_PIXELS> pixels{};
	DacArray palette{};
};

// What `check` reports about a block.
struct Figures {
	int colours_used = 0; // distinct indices among the pixels
	int background = 0;   // pixels of index 0
	int palette_min = 0;
	int palette_max = 0;
};

// Reads and checks a block file; what is wrong with it is a FileError.
Block read_block(const std::string &path);
void write_block(const std::string &path, const Block &block);
Figures figures(const Block &block);

} // namespace picture

#endif
