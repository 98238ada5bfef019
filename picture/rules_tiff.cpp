// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a TIFF, classic or BigTIFF: its first directory's size, samples and
// rows decoded at once, and how far its file reaches at least.
#include "rules_readers.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace picture
{

namespace
{

// An unsigned value of n bytes (2, 4 or 8) in the file's byte order.
std::uint64_t tiff_uint(const Bytes &b, std::size_t at, int n, bool little)
{
	if (n == 8)
		return little ? std::uint64_t(le(b, at + 4, 4)) << 32 | le(b, at, 4)
		              : std::uint64_t(be(b, at, 4)) << 32 | be(b, at + 4, 4);
	return little ? le(b, at, n) : be(b, at, n);
}

// The full pictures in the directories after the first, from `ifd` on: those whose
// NewSubfileType does not mark them a reduced copy (a pyramid's levels, a page's
// thumbnail). At most 1,000 directories are walked, each once.
int tiff_full_pages(const ReadAt &read, std::uint64_t ifd, bool little, bool big)
{
	auto u = [&](const Bytes &b, std::size_t at, int n) { return tiff_uint(b, at, n, little); };
	const int offset = big ? 8 : 4, count_bytes = big ? 8 : 2, entry = big ? 20 : 12;
	int pages = 0;
	std::vector<std::uint64_t> seen;
	while (ifd && seen.size() < 1000 &&
	       std::find(seen.begin(), seen.end(), ifd) == seen.end()) {
		seen.push_back(ifd);
		Bytes count = read(ifd, std::size_t(count_bytes));
		if (count.size() < std::size_t(count_bytes))
			break;
		std::uint64_t n = std::min<std::uint64_t>(u(count, 0, count_bytes), 0xffff);
		Bytes e = read(sat_add(ifd, count_bytes), std::size_t(n * entry + offset));
		if (e.size() < n * entry + offset)
			break;
		bool reduced = false;
		for (std::uint64_t i = 0; i < n; i++) {
			std::size_t at = std::size_t(i * entry);
			if (u(e, at, 2) == 254)
				reduced = u(e, at + (big ? 12 : 8), 4) & 1;
		}
		pages += !reduced;
		ifd = u(e, std::size_t(n * entry), offset);
	}
	return pages;
}

// Where a single-directory TIFF's bytes end: past its directory, every value it points at
// and every strip or tile, so that padding after them is never read. 0 when that is not
// known from the directory alone: more directories, sub-directories, a type not known, a
// strip of no stated length or offsets and lengths not matching.
std::uint64_t tiff_whole_end(const ReadAt &read, std::uint64_t ifd, bool little, bool big)
{
	auto u = [&](const Bytes &b, std::size_t at, int n) { return tiff_uint(b, at, n, little); };
	const int offset = big ? 8 : 4, count_bytes = big ? 8 : 2, entry = big ? 20 : 12;
	static const int type_bytes[] = { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8 };
	Bytes count = read(ifd, std::size_t(count_bytes));
	if (count.size() < std::size_t(count_bytes))
		return 0;
	std::uint64_t n = std::min<std::uint64_t>(u(count, 0, count_bytes), 0xffff);
	Bytes e = read(sat_add(ifd, count_bytes), std::size_t(n * entry + offset));
	if (e.size() < n * entry + offset || u(e, std::size_t(n * entry), offset) != 0)
		return 0;
	std::uint64_t end = sat_add(ifd, count_bytes + n * entry + offset);
	std::vector<std::uint64_t> starts, lengths;
	for (std::uint64_t i = 0; i < n; i++) {
		std::size_t at = std::size_t(i * entry);
		std::uint32_t tag = std::uint32_t(u(e, at, 2)),
		              type = std::uint32_t(u(e, at + 2, 2));
		std::uint64_t values = u(e, at + 4, big ? 8 : 4);
		std::size_t value_at = at + (big ? 12 : 8);
		// SubIFDs, EXIF, GPS and interoperability directories point at more directories.
		if (type >= std::size(type_bytes) || !type_bytes[type] || tag == 330 ||
		    tag == 34665 || tag == 34853 || tag == 40965)
			return 0;
		std::uint64_t bytes = sat_mul(values, std::uint64_t(type_bytes[type]));
		Bytes inline_values(e.begin() + std::ptrdiff_t(value_at),
		                    e.begin() + std::ptrdiff_t(value_at + std::size_t(offset)));
		std::uint64_t at_file = u(e, value_at, offset);
		if (bytes > std::uint64_t(offset))
			end = std::max(end, sat_add(at_file, bytes));
		bool located = tag == 273 || tag == 324, sized = tag == 279 || tag == 325;
		if (!located && !sized)
			continue;
		if (type != 3 && type != 4 && type != 16)
			return 0;
		Bytes v = bytes > std::uint64_t(offset)
		              ? (bytes <= 64 * mib ? read(at_file, as_size(bytes)) : Bytes())
		              : inline_values;
		if (v.size() < bytes)
			return 0;
		std::vector<std::uint64_t> &list = located ? starts : lengths;
		for (std::uint64_t k = 0; k < values; k++)
			list.push_back(u(v, std::size_t(k * std::uint64_t(type_bytes[type])),
			                 type_bytes[type]));
	}
	if (starts.empty() || starts.size() != lengths.size())
		return 0;
	for (std::size_t k = 0; k < starts.size(); k++) {
		if (!lengths[k])
			return 0;
		end = std::max(end, sat_add(starts[k], lengths[k]));
	}
	return end;
}

} // namespace

void read_tiff(const ReadAt &read, const Bytes &head, Header &h)
{
	if (head.size() < 8)
		return;
	bool little = head[0] == 'I';
	bool big = (little ? le(head, 2, 2) : be(head, 2, 2)) == 43;
	auto u = [&](const Bytes &b, std::size_t at, int n) { return tiff_uint(b, at, n, little); };
	// Classic: a 4-byte offset, a 2-byte count, 12-byte entries; BigTIFF: 8, 8 and 20.
	const int offset = big ? 8 : 4, count_bytes = big ? 8 : 2, entry = big ? 20 : 12;
	std::uint64_t ifd = u(head, big ? 8 : 4, offset);
	const std::uint64_t most_entries = 0xffff; // as many as any reader takes
	// Its entries' count not yet read.
	h.extent = sat_add(ifd, count_bytes + most_entries * entry + offset);
	Bytes count = read(ifd, std::size_t(count_bytes));
	if (count.size() < std::size_t(count_bytes))
		return;
	std::uint64_t n = std::min(u(count, 0, count_bytes), most_entries);
	Bytes e = read(sat_add(ifd, count_bytes), std::size_t(n * entry));
	h.extent = sat_add(ifd, count_bytes + n * entry + offset);
	std::int64_t tile_length = 0;
	std::uint64_t x_resolution[2] = {}, y_resolution[2] = {}, next = 0;
	// A RATIONAL's two numbers, at the offset an entry holds.
	auto rational = [&](std::size_t value_at, std::uint64_t *r) {
		Bytes v = read(u(e, value_at, offset), 8);
		if (v.size() == 8)
			r[0] = u(v, 0, 4), r[1] = u(v, 4, 4);
	};
	for (std::uint64_t i = 0; i < n && (i + 1) * entry <= e.size(); i++) {
		std::size_t at = std::size_t(i * entry);
		std::uint32_t tag = std::uint32_t(u(e, at, 2)),
		              type = std::uint32_t(u(e, at + 2, 2));
		std::size_t value_at = at + (big ? 12 : 8);
		std::uint64_t values = u(e, at + 4, big ? 8 : 4);
		std::uint64_t value = type == 3 ? u(e, value_at, 2) : u(e, value_at, 4);
		if (tag == 256)
			h.width = std::int64_t(value);
		else if (tag == 257)
			h.height = std::int64_t(value);
		else if (tag == 258 && values == 1)
			h.bytes_per_sample = value > 8 ? 2 : 1;
		else if (tag == 277)
			h.channels = int(std::clamp<std::uint64_t>(value, 1, 4));
		else if (tag == 278)
			h.strip_rows = std::int64_t(value);
		else if (tag == 323)
			tile_length = std::int64_t(value);
		else if (tag == 282 && type == 5 && !big)
			rational(value_at, x_resolution);
		else if (tag == 283 && type == 5 && !big)
			rational(value_at, y_resolution);
		// A DNG says so in its first directory, whether a preview or the sensor's data
		// comes first; a raw TIFF without it, by its colour filter array or linear raw.
		else if (tag == 50706 || (tag == 262 && (value == 32803 || value == 34892)))
			h.other = "a camera raw (DNG) picture";
	}
	if (!h.other.empty())
		h.other_way_out = "develop it to a JPEG or TIFF first: dcraw -w -T IN writes IN's "
		                  "name with .tiff (from the dcraw package)";
	if (n * entry <= e.size()) {
		Bytes link =
		    read(sat_add(sat_add(ifd, count_bytes), n * entry), std::size_t(offset));
		if (link.size() == std::size_t(offset))
			next = u(link, 0, offset);
	}
	// Pixels of another shape (a fax's 204 by 98 dots an inch) are shown in their shape.
	if (x_resolution[1] && y_resolution[1] && x_resolution[0] && y_resolution[0]) {
		double shape = (double(x_resolution[0]) / double(x_resolution[1])) /
		               (double(y_resolution[0]) / double(y_resolution[1]));
		if (shape > 1.01 || shape < 0.99)
			h.pixel_height = std::clamp(shape, 1.0 / 16, 16.0);
	}
	h.pages = 1 + tiff_full_pages(read, next, little, big);
	if (std::uint64_t end = next ? 0 : tiff_whole_end(read, ifd, little, big)) {
		h.extent = end;
		h.extent_is_whole = true;
	}
	if (tile_length)
		h.strip_rows = tile_length;
	if (h.strip_rows <= 0 || h.strip_rows > h.height)
		h.strip_rows = h.height;
}

std::uint64_t tiff_most_bytes(const Header &h)
{
	if (h.extent_is_whole)
		return h.extent;
	// Its pixels stored as they are, twice over at worst, and room for metadata.
	std::uint64_t raw = sat_mul(sat_mul(std::uint64_t(h.width), std::uint64_t(h.height)),
	                            std::uint64_t(h.channels * h.bytes_per_sample));
	return std::max(h.extent, sat_add(sat_mul(raw, 2), 64 * mib));
}

// Streamed, a strip or a row of tiles held twice over.
Memory tiff_memory(const Header &h, std::int64_t w, std::int64_t, std::uint64_t, const Decoder &)
{
	Memory m;
	std::uint64_t strip =
	    sat_mul(sat_mul(std::uint64_t(std::max<std::int64_t>(h.strip_rows, 0)),
	                    std::uint64_t(std::max<std::int64_t>(w, 0))),
	            std::uint64_t(h.channels * h.bytes_per_sample * 2));
	m.bytes = sat_add(streamed_memory(w), strip);
	m.way_out = "scale it down first";
	return m;
}

} // namespace picture
