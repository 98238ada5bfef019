// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_HEADER_H
#define SPLASH_PICTURE_HEADER_H

// What a picture file's header says, read before anything is decoded, and what decoding it
// would take: the words every format's row of the format table reads and writes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picture
{

// Every format taken, one row each in the format table (picture_formats.h).
enum class Format : std::uint8_t { none, png, jpeg, gif, bmp, webp, tiff, heic, avif };

// Peak memory for any picture taken: what a decoder holds whole, and the streaming, within it.
constexpr std::uint64_t max_memory = std::uint64_t(300) << 20;

// Up to `n` bytes of the file from `at`, fewer at its end.
using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t at, std::size_t n)>;

struct Header {
	Format format = Format::none;       // none when no format taken is told
	std::string other;                  // a format not taken: "a PDF document", or ""
	std::string other_way_out;          // the command that converts it, or ""
	std::int64_t width = 0, height = 0; // as stored; 0 when the header does not say
	int channels = 3;                   // as decoded, alpha among them
	int bytes_per_sample = 1;
	bool interlaced = false;  // a PNG's rows in seven passes
	bool progressive = false; // a JPEG's scans (SOF2, SOF6, SOF10, SOF14)
	bool lossless = false;    // a JPEG's lossless scans (SOF3, 7, 11, 15)
	bool animated = false;    // a WebP's animation or an AVIF sequence
	int png_frames = 1;       // an animated PNG's frames, counted from its chunks
	int orientation = 1;      // a JPEG's EXIF orientation, 1 for none
	std::string note;         // what the header reader passed over, said as a note, or ""
	std::string damage;       // what makes the header unreadable, or "" (a refusal)
	// A progressive JPEG's coefficient buffer: 2 bytes for each of every component's DCT
	// coefficients, in whole MCUs.
	std::uint64_t coefficient_bytes = 0;
	std::int64_t strip_rows = 0;  // a TIFF's rows decoded at once: a strip or a row of tiles
	int pages = 0;                // a TIFF's full pictures, reduced copies aside; 0 unknown
	double pixel_height = 1;      // a pixel's height over its width: a TIFF's resolutions
	std::uint64_t extent = 0;     // the bytes the file's own structure holds; 0 unknown
	bool extent_is_whole = false; // and nothing past it belongs to the picture (a TIFF's)
};

// What the decoder at hand holds whole, and what it cannot decode at all.
struct Decoder {
	bool every_png_whole = false; // a browser's; picblock's streams all but interlaced ones
	std::vector<Format> lacks;
	std::string name; // "picblock", "this browser"
};

// Peak memory to decode and fit a picture of w x h, and why: what is held whole, if anything.
struct Memory {
	std::uint64_t bytes = 0;
	std::string whole;   // "a progressive JPEG", ... or "" when it streams
	std::string way_out; // what the user can do when it is over max_memory
	bool shrunk = false; // shrunk by its own decoder, too large to hold whole for the fit
};

// The ICC profile a JPEG carries in its APP2 segments (joined in their order) or a PNG in its
// iCCP chunk (still deflated, as stored); empty for none.
struct StoredProfile {
	std::vector<std::uint8_t> bytes;
	bool deflated = false;
};

} // namespace picture

#endif
