// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_RULES_H
#define SPLASH_PICTURE_RULES_H

// What a picture file is taken as and how it is fitted, before and beside any decoding: the
// same for picblock and for the page, which decode by different means.
#include "dac_array.h"
#include "pcdefs.h"
#include "picture.h"

#include "picture_formats.h"

#include <array>
#include <cstdint>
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

// Mode 13h fills a 4:3 screen, so each of its pixels is this much taller than wide.
constexpr double pixel_aspect = 1.2;

// What a picture file's header says; every format's own reading is its row's.
Header read_header(const ReadAt &read);

// The colour bands of a JPEG's or PNG's stored pixels, alpha aside: 1 grey, 3 RGB, 4 CMYK;
// 3 for the other formats.
int colour_bands(const ReadAt &read, const Header &header);

// Where a JPEG's APP1 segments (EXIF, XMP) have their marker byte, each before its picture
// data, walked as libjpeg walks them: a browser handed the file with each made a comment
// (FE) decodes it as stored, leaving its turning to the rules' orientation.
std::vector<std::uint64_t> jpeg_app1_places(const ReadAt &read);

// The ICC profile the header's format carries where the rules read it; empty for none.
StoredProfile stored_profile(const ReadAt &read, const Header &header);

// The most bytes a picture of this header can take in its file, and never more than the
// memory limit: a stream is read no further, so endless or padded input ends there.
std::uint64_t most_bytes(const Header &header);

// Said of a stream that holds more than most_bytes allows a copy.
std::string stream_too_long();

// Whether the file's own structure (its boxes, chunks or directories) already says it holds
// more than a stream is copied for: such a stream is refused at once, before its copy.
bool structure_past_stream_limit(const Header &header);

// Peak memory to decode and fit a picture of w x h, and why.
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

// What a picture block given in place of a picture is said to be.
extern const char *const taken_as_block;

// Said of an indexed screen PNG whose indices went into the block as they are.
extern const char *const palette_order_kept;

// Empty when the bytes are a valid block, else the problem found.
std::string block_problem(const std::vector<std::uint8_t> &bytes);

} // namespace picture

#endif
