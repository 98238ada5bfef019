// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_FORMATS_H
#define SPLASH_PICTURE_FORMATS_H

// The format table: one row per picture format taken, holding all that differs between them,
// from how its bytes are told to what decoding it costs. Everything else looks formats up
// here; the facts the page reads (its file picker's types, its sentence) are written from it.
#include "picture_header.h"
#include "rules_bytes.h"

#include <cstdint>
#include <string>

namespace picture
{

// Bytes a format's file holds at `at`.
struct Magic {
	const char *bytes = nullptr; // nullptr: no more magic
	std::size_t n = 0;
	std::size_t at = 0;
};

struct FormatRow {
	Format format;
	const char *name;  // "PNG", as figures and messages say it
	const char *words; // "a PNG picture"
	const char *mime;  // its media type, as a browser's file picker takes it
	// Told by content: any one of `magic`, with `also` beside it, in a head of at least
	// `least` bytes; a HEIF by its file type box's brands too.
	Magic magic[4];
	Magic also;
	std::size_t least;
	const char *const *brands; // nullptr-ended, or nullptr
	std::int64_t max_side;     // the largest width or height its header can say
	const char *loader;        // the image library's loader by name, or nullptr for our own
	bool in_module;            // that loader is in the library's HEIF module
	bool browser_decodes;      // every browser the page runs in decodes it
	const char *held_whole;    // said in picblock's help when held whole: "GIFs", or nullptr
	const char *parts;         // what its file holds several of: "frames", "pages", "pictures"
	// Its header read into `h`; `head` is the file's first KB.
	void (*read)(const ReadAt &read, const Bytes &head, Header &h);
	// The most bytes a picture of this header can take in its file: a stream is read no
	// further, so endless or padded input ends there, whatever follows.
	std::uint64_t (*most_bytes)(const Header &h);
	// Peak memory to decode and fit it at w x h.
	Memory (*memory)(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
	                 const Decoder &decoder);
	// The colour bands of its stored pixels, alpha aside (1 grey, 3 RGB, 4 CMYK), or nullptr
	// for 3; its stored ICC profile, or nullptr for none read here.
	int (*colour_bands)(const ReadAt &read);
	StoredProfile (*profile)(const ReadAt &read);
	// Shrunk by its decoder while it is read, where that is as sharp as the Lanczos fit: a
	// JPEG's DCT by 2, 4 or 8 only while twice the size wanted is left for Lanczos to
	// finish. A WebP's decoder would scale all the way by itself, softer.
	bool shrinks_on_load = false;
};

// The format's row; Format::none has none.
const FormatRow &format_row(Format format);

// Every row, in the order formats are listed.
const FormatRow *format_rows_begin();
const FormatRow *format_rows_end();

// The format a file's first KB tells, or Format::none.
Format format_of(const Bytes &head);

// "PNG", or "" for none.
std::string format_name(Format format);

// The words for a format by content: "a HEIC picture".
std::string format_words(Format format);

// The formats taken, as said in a refusal: "PNG, JPEG, ... or AVIF"; the browser's own with
// `browser_only`; joined by "and" with `joined_by_and`.
std::string format_list(bool browser_only = false, bool joined_by_and = false);

// The media types of the formats every browser decodes, comma-separated, for a file picker.
std::string browser_mime_types();

// What picblock holds whole, as its help says it: "progressive JPEGs, ..., HEIC, AVIF and BMP".
std::string held_whole_list();

// The largest width or height a picture of the format is decoded at: its header's, or the
// image library's.
std::int64_t largest_side(Format format);

// The formats `decoder` lacks among the table's: those browsers do not decode, for a browser.
std::vector<Format> browser_lacks();

} // namespace picture

#endif
