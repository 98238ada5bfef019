// SPDX-License-Identifier: GPL-3.0-or-later
// The format table and what is looked up in it: telling a format by content, its name and
// words, and the lists said in messages, help and the page.
#include "picture_formats.h"

#include "rules_readers.h"

#include <iterator>

namespace picture
{

namespace
{

// Each brand must be exactly four characters, as `branded` compares four, and the closing nullptr
// is what stops its loop.
const char *const heic_brands[] = { "heic", "heix", "hevc", "hevx", "heim", "heis",
	                            "hevm", "hevs", "mif1", "mif2", "msf1", nullptr };
const char *const avif_brands[] = { "avif", "avis", nullptr };

// The image library's largest width or height, whatever a format's header can say.
constexpr std::int64_t library_side = 10000000;

// Row order matters: the lists follow it, and AVIF must stay after HEIC because `format_of` lets a
// later row with brands replace an earlier match. Values are set by position, so they must keep
// the order of FormatRow's members. Each magic gives its length because TIFF's contain a zero
// byte. Only JPEG sets the last member, `shrinks_on_load`; the others take its default, false.
const FormatRow rows[] = {
	{ Format::png,
	  "PNG",
	  "a PNG picture",
	  "image/png",
	  { { "\x89PNG\r\n\x1a\n", 8, 0 } },
	  {},
	  8,
	  nullptr,
	  0x7fffffff,
	  "pngload_source",
	  false,
	  true,
	  "interlaced PNGs",
	  "frames",
	  read_png,
	  png_most_bytes,
	  png_memory,
	  png_colour_bands,
	  png_profile },
	{ Format::jpeg,
	  "JPEG",
	  "a JPEG picture",
	  "image/jpeg",
	  { { "\xff\xd8\xff", 3, 0 } },
	  {},
	  3,
	  nullptr,
	  0xffff,
	  "jpegload_source",
	  false,
	  true,
	  "progressive JPEGs",
	  "frames",
	  read_jpeg,
	  jpeg_most_bytes,
	  jpeg_memory,
	  jpeg_colour_bands,
	  jpeg_profile,
	  true },
	{ Format::gif,
	  "GIF",
	  "a GIF picture",
	  "image/gif",
	  { { "GIF87a", 6, 0 }, { "GIF89a", 6, 0 } },
	  {},
	  6,
	  nullptr,
	  0xffff,
	  "gifload_source",
	  false,
	  true,
	  "GIFs",
	  "frames",
	  read_gif,
	  gif_most_bytes,
	  gif_memory,
	  nullptr,
	  nullptr },
	{ Format::bmp,
	  "BMP",
	  "a BMP picture",
	  "image/bmp",
	  { { "BM", 2, 0 } },
	  {},
	  26,
	  nullptr,
	  0x7fffffff,
	  nullptr,
	  false,
	  true,
	  "BMP",
	  "frames",
	  read_bmp,
	  bmp_most_bytes,
	  bmp_memory,
	  nullptr,
	  nullptr },
	{ Format::webp,
	  "WebP",
	  "a WebP picture",
	  "image/webp",
	  { { "RIFF", 4, 0 } },
	  { "WEBP", 4, 8 },
	  12,
	  nullptr,
	  16384,
	  "webpload_source",
	  false,
	  true,
	  "WebP",
	  "frames",
	  read_webp,
	  webp_most_bytes,
	  webp_memory,
	  nullptr,
	  nullptr },
	{ Format::tiff,
	  "TIFF",
	  "a TIFF picture",
	  "image/tiff",
	  { { "II*\0", 4, 0 }, { "MM\0*", 4, 0 }, { "II+\0", 4, 0 }, { "MM\0+", 4, 0 } },
	  {},
	  4,
	  nullptr,
	  0xffffffff,
	  "tiffload_source",
	  false,
	  false,
	  nullptr,
	  "pages",
	  read_tiff,
	  tiff_most_bytes,
	  tiff_memory,
	  nullptr,
	  nullptr },
	{ Format::heic,
	  "HEIC",
	  "a HEIC picture",
	  "image/heic",
	  { { "ftyp", 4, 4 } },
	  {},
	  12,
	  heic_brands,
	  0xffffffff,
	  "heifload_source",
	  true,
	  false,
	  "HEIC",
	  "pictures",
	  read_heif,
	  heif_most_bytes,
	  heic_memory,
	  nullptr,
	  nullptr },
	{ Format::avif,
	  "AVIF",
	  "an AVIF picture",
	  "image/avif",
	  { { "ftyp", 4, 4 } },
	  {},
	  12,
	  avif_brands,
	  0xffffffff,
	  "heifload_source",
	  true,
	  true,
	  "AVIF",
	  "frames",
	  read_heif,
	  heif_most_bytes,
	  avif_memory,
	  nullptr,
	  nullptr },
};

bool holds(const Bytes &b, const Magic &m)
{
	return starts(b, m.bytes, m.n, m.at);
}

// Any of the file type box's brands, the major one or a compatible one, among `brands`.
bool branded(const Bytes &b, const char *const *brands)
{
	// The box opens with its own size in four bytes. Capping it at the bytes held keeps a huge
	// size from running the loop past the head.
	std::size_t end = std::min<std::size_t>(be(b, 0, 4), b.size());
	// The major brand is at 8 and the compatible ones start at 16; the first step of 8 skips the
	// minor version at 12. A box of 24 bytes is checked at 8, 16 and 20.
	for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)
		for (const char *const *brand = brands; *brand; brand++)
			if (starts(b, *brand, 4, at))
				return true;
	return false;
}

bool tells(const FormatRow &row, const Bytes &head)
{
	// For WebP, `least` is 12 so that "WEBP" at 8 fits; other RIFF files stop at `also`.
	if (head.size() < row.least || (row.also.bytes && !holds(head, row.also)))
		return false;
	bool magic = false;
	// Rows with fewer than four magics leave slots whose bytes are nullptr, which must not reach
	// `holds`.
	for (const Magic &m : row.magic)
		magic = magic || (m.bytes && holds(head, m));
	return magic && (!row.brands || branded(head, row.brands));
}

// Three items with " or " give "PNG, JPEG or GIF"; two use only `last`, one stands alone and none
// gives an empty string.
std::string joined(const std::vector<std::string> &items, const char *last)
{
	std::string s;
	for (std::size_t i = 0; i < items.size(); i++)
		s += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
	return s;
}

} // namespace

const FormatRow *format_rows_begin()
{
	return std::begin(rows);
}

const FormatRow *format_rows_end()
{
	return std::end(rows);
}

const FormatRow &format_row(Format format)
{
	for (const FormatRow &row : rows)
		if (row.format == format)
			return row;
	// Stands in for Format::none, so name lookups yield "" and the largest side 0. Its `read`,
	// `most_bytes` and `memory` are nullptr: check the format before calling through them.
	static const FormatRow none = { Format::none, "",      "",      "",       {},
		                        {},           0,       nullptr, 0,        nullptr,
		                        false,        false,   nullptr, "frames", nullptr,
		                        nullptr,      nullptr, nullptr, nullptr };
	return none;
}

Format format_of(const Bytes &head)
{
	// AVIF's brands outrank the general HEIF ones (mif1) that AVIF files carry too: the last
	// row told wins.
	Format told = Format::none;
	// Without brands, the first match stands. A file with brands avif and mif1 is told as HEIC
	// first, then as AVIF; one with mif1 alone stays HEIC.
	for (const FormatRow &row : rows)
		if ((told == Format::none || row.brands) && tells(row, head))
			told = row.format;
	return told;
}

std::string format_name(Format format)
{
	return format_row(format).name;
}

std::string format_words(Format format)
{
	return format_row(format).words;
}

std::string format_list(bool browser_only, bool joined_by_and)
{
	std::vector<std::string> names;
	for (const FormatRow &row : rows)
		if (!browser_only || row.browser_decodes)
			names.push_back(row.name);
	return joined(names, joined_by_and ? " and " : " or ");
}

std::string browser_mime_types()
{
	std::string s;
	for (const FormatRow &row : rows)
		if (row.browser_decodes)
			s += (s.empty() ? "" : ",") + std::string(row.mime);
	return s;
}

std::string held_whole_list()
{
	std::vector<std::string> kinds;
	// TIFF's nullptr must be skipped here, as a std::string cannot be made from it.
	for (const FormatRow &row : rows)
		if (row.held_whole)
			kinds.push_back(row.held_whole);
	return joined(kinds, " and ");
}

std::vector<Format> browser_lacks()
{
	std::vector<Format> lacks;
	for (const FormatRow &row : rows)
		if (!row.browser_decodes)
			lacks.push_back(row.format);
	return lacks;
}

// PNG's 2147483647 comes down to 10000000, while WebP keeps its 16384.
std::int64_t largest_side(Format format)
{
	return std::min(format_row(format).max_side, library_side);
}

} // namespace picture
