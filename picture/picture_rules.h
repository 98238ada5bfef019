#ifndef SPLASH_PICTURE_RULES_H
#define SPLASH_PICTURE_RULES_H

// What a picture file is taken as and how it is fitted, before and beside any decoding: the
// same for picblock and for the page, which decode by different means.
#include "dac_array.h"
#include "pcdefs.h"
#include "picture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

Figures figures(const Block &block);

enum class Fit { contain, cover, stretch };

// Refused from the header alone, before any pixel is decoded: a 250-megapixel camera's
// 19360x12912 fits, 60000x60000 not. Pictures are streamed, never decoded whole at this size.
constexpr std::uint64_t max_input_pixels = 300000000;

// A picture that cannot be streamed is decoded whole at up to 6 bytes a pixel (a progressive
// JPEG's coefficients, a GIF's frame, a BMP's pixels): this keeps it within 300 MB.
constexpr std::uint64_t max_whole_pixels = 40000000;

// Mode 13h fills a 4:3 screen, so each of its pixels is this much taller than wide.
constexpr double pixel_aspect = 1.2;

// Up to `n` bytes of the file from `at`, fewer at its end.
using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t at, std::size_t n)>;

// What a picture file's header says, read before anything is decoded.
struct Header {
	std::string format;                 // "PNG", "JPEG", "GIF", "BMP", or "" for none read
	std::int64_t width = 0, height = 0; // as stored; 0 when the header does not say
	bool interlaced = false;            // a PNG's rows in seven passes
	bool progressive = false;           // a JPEG's scans (SOF2, SOF6, SOF10, SOF14)
	bool lossless = false;              // a JPEG's lossless scans (SOF3, 7, 11, 15)
	int orientation = 1;                // a JPEG's EXIF orientation, 1 for none
};

Header read_header(const ReadAt &read);

// The colour bands of a JPEG's or PNG's stored pixels, alpha aside: 1 grey, 3 RGB, 4 CMYK;
// 3 for the other formats.
int colour_bands(const ReadAt &read, const Header &header);

// The ICC profile a JPEG carries in its APP2 segments (joined in their order) or a PNG in its
// iCCP chunk (still deflated, as stored); empty for none.
struct StoredProfile {
	std::vector<std::uint8_t> bytes;
	bool deflated = false;
};
StoredProfile stored_profile(const ReadAt &read, const Header &header);

// The kind of picture a decoder holds whole rather than streams, or "". A browser holds every
// PNG whole; picblock's decoder streams all but interlaced ones.
std::string decoded_whole(const Header &header, bool every_png_whole);

// Why a picture of w x h is refused before decoding, or "".
std::string size_refusal(std::int64_t w, std::int64_t h, const std::string &whole);

// A file of `size` bytes as it is opened: refused, a picture block as it stands, or a
// picture to decode.
struct Opened {
	Header header;
	std::string refusal; // "is empty", "is 60000x60000, over the limit of ...", or ""
	bool block = false;
};

Opened open_picture(const ReadAt &read, std::uint64_t size, bool every_png_whole);

struct Size {
	int width, height;
};

// Where a picture of w x h, upright, goes on the screen: pixel for pixel when it is the
// screen's size and `exact` is allowed, else scaled to `to` and centred.
struct Placement {
	bool exact = false;
	Size to{ 0, 0 };
	bool bands = false; // the background shows around it
	std::string words;  // "pixel for pixel", "cover to 356x200, middle 320x200 kept", ...
};

Placement place(int w, int h, Fit fit, bool exact = true);

// A block file's figures after its name: "JPEG 4032x3024, contain to 320x178, bands, 256
// colours (quantized, dithered), PSNR 40.12 dB"; `psnr` infinite for an exact picture.
std::string figures_line(const std::string &format, std::int64_t w, std::int64_t h,
                         const std::string &fitting, int colours, bool quantized, bool dither,
                         double psnr);

// What a picture block given in place of a picture is said to be.
extern const char *const taken_as_block;

// Said of an indexed screen PNG whose indices went into the block as they are.
extern const char *const palette_order_kept;

// Empty when the bytes are a valid block, else the problem found.
std::string block_problem(const std::vector<std::uint8_t> &bytes);

} // namespace picture

#endif
