#ifndef SPLASH_TOOLS_PICTURE_FILE_H
#define SPLASH_TOOLS_PICTURE_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcdefs.h"
#include "picture.h"

namespace picture
{

constexpr int width = VGA_MODE13_WIDTH;
constexpr int height = VGA_MODE13_HEIGHT;
constexpr std::size_t pixel_count = PICTURE_PIXELS;
constexpr std::size_t palette_size = PICTURE_PALETTE_SIZE;
constexpr std::size_t block_size = PICTURE_BLOCK_SIZE;
constexpr std::uint8_t max_intensity = VGA_DAC_MAX;
static_assert(pixel_count == std::size_t(width) * height &&
              block_size == pixel_count + palette_size);

// Mode 13h video memory (top row first), then 256 red, green, blue entries of 6 bits.
struct Block {
	std::array<std::uint8_t, pixel_count> pixels{};
	std::array<std::uint8_t, palette_size> palette{};
};

// A problem with one file, already worded as "FILE: what is wrong".
class FileError : public std::runtime_error
{
      public:
	FileError(const std::string &path, const std::string &problem);
};

// What `check` reports about a block.
struct Figures {
	int colours_used = 0; // distinct indices among the pixels
	int background = 0;   // pixels of index 0
	int palette_min = 0;
	int palette_max = 0;
};

inline std::uint8_t to_6bit(std::uint8_t v)
{
	return static_cast<std::uint8_t>((v * 63 + 127) / 255); // nearest; no ties since 255 is odd
}

inline std::uint8_t to_8bit(std::uint8_t v)
{
	return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// Empty when the bytes are a valid block, else the problem found.
std::string block_problem(const std::vector<std::uint8_t> &bytes);

Block read_block(const std::string &path);
void write_block(const std::string &path, const Block &block);
Figures figures(const Block &block);

// An indexed 8-bit PNG holding all 256 palette entries, scaled to 8 bits.
void write_png(const std::string &path, const Block &block);

// The whole file; a missing file or a directory is a FileError.
std::vector<std::uint8_t> read_whole_file(const std::string &path);

// A 320x200 PNG whose pixels are all opaque is taken as it is: an indexed one index for index
// into `block`, keeping its palette order; either kind fills `rgb` with its 8-bit colours.
enum class ScreenPng { other, indexed, rgb };
ScreenPng read_screen_png(const std::vector<std::uint8_t> &bytes, Block &block,
                          std::vector<std::uint8_t> &rgb);

} // namespace picture

#endif
