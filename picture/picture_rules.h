// SPDX-License-Identifier: GPL-3.0-or-later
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

constexpr int screen_width = VGA_MODE13_WIDTH;
constexpr int screen_height = VGA_MODE13_HEIGHT;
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

// Peak memory for any picture taken: what a decoder holds whole, and the streaming, within it.
constexpr std::uint64_t max_memory = std::uint64_t(300) << 20;

// Mode 13h fills a 4:3 screen, so each of its pixels is this much taller than wide.
constexpr double pixel_aspect = 1.2;

// Up to `n` bytes of the file from `at`, fewer at its end.
using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t at, std::size_t n)>;

// What a picture file's header says, read before anything is decoded.
struct Header {
	// "PNG", "JPEG", "GIF", "BMP", "WebP", "TIFF", "HEIC", "AVIF", or "" for none taken
	std::string format;
	std::string other;                  // a format not taken: "a PDF document", or ""
	std::int64_t width = 0, height = 0; // as stored; 0 when the header does not say
	int channels = 3;                   // as decoded, alpha among them
	int bytes_per_sample = 1;
	bool interlaced = false;  // a PNG's rows in seven passes
	bool progressive = false; // a JPEG's scans (SOF2, SOF6, SOF10, SOF14)
	bool lossless = false;    // a JPEG's lossless scans (SOF3, 7, 11, 15)
	bool animated = false;    // a WebP's animation or an AVIF sequence
	int png_frames = 1;       // an animated PNG's frames, counted from its chunks
	int orientation = 1;      // a JPEG's EXIF orientation, 1 for none
	// A progressive JPEG's coefficient buffer: 2 bytes for each of every component's DCT
	// coefficients, in whole MCUs.
	std::uint64_t coefficient_bytes = 0;
	std::int64_t strip_rows = 0; // a TIFF's rows decoded at once: a strip or a row of tiles
	std::uint64_t extent = 0;    // the bytes the file's own structure holds; 0 unknown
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

// The words for a format by content: "a HEIC picture".
std::string format_words(const std::string &format);

// What the decoder at hand holds whole, and what it cannot decode at all.
struct Decoder {
	bool every_png_whole = false; // a browser's; picblock's streams all but interlaced ones
	std::vector<std::string> lacks;
	std::string name; // "picblock", "this browser"
};

// The most bytes a picture of this header can take in its file: a stream is read no further,
// so endless or padded input ends there, whatever follows.
std::uint64_t most_bytes(const Header &header);

// Peak memory to decode and fit a picture of w x h, and why: what is held whole, if anything.
struct Memory {
	std::uint64_t bytes = 0;
	std::string whole;   // "a progressive JPEG", ... or "" when it streams
	std::string way_out; // what the user can do when it is over max_memory
};

Memory memory_needed(const Header &header, std::int64_t w, std::int64_t h, std::uint64_t file_bytes,
                     const Decoder &decoder);

// Why a picture of w x h is refused before decoding, or "".
std::string memory_refusal(const Header &header, std::int64_t w, std::int64_t h,
                           std::uint64_t file_bytes, const Decoder &decoder);

// A file of `size` bytes as it is opened: refused, a picture block as it stands, or a
// picture to decode.
struct Opened {
	Header header;
	std::string refusal; // "is empty", "is a PDF document, ...", "is 60000x60000, ...", or ""
	bool block = false;
};

Opened open_picture(const ReadAt &read, std::uint64_t size, const Decoder &decoder);

// Said of a picture the decoder failed on: damaged, or of a kind it may not decode.
std::string undecoded(const Header &header, const Decoder &decoder);

// The line said when only the first of a file's `frames` pictures is used, or "".
std::string frames_note(const Header &header, int frames);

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

// The formats taken, as said in a refusal: "PNG, JPEG, ... or AVIF".
extern const char *const taken_formats;

// What a picture block given in place of a picture is said to be.
extern const char *const taken_as_block;

// Said of an indexed screen PNG whose indices went into the block as they are.
extern const char *const palette_order_kept;

// Empty when the bytes are a valid block, else the problem found.
std::string block_problem(const std::vector<std::uint8_t> &bytes);

} // namespace picture

#endif
