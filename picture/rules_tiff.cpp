// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a TIFF, classic or BigTIFF: its first directory's size, samples and
// rows decoded at once, and how far its file reaches at least.
#include "rules_readers.h"

#include <algorithm>

namespace picture
{

void read_tiff(const ReadAt &read, const Bytes &head, Header &h)
{
	if (head.size() < 8)
		return;
	bool little = head[0] == 'I';
	bool big = (little ? le(head, 2, 2) : be(head, 2, 2)) == 43;
	auto u = [&](const Bytes &b, std::size_t at, int n) -> std::uint64_t {
		if (n == 8)
			return little ? std::uint64_t(le(b, at + 4, 4)) << 32 | le(b, at, 4)
			              : std::uint64_t(be(b, at, 4)) << 32 | be(b, at + 4, 4);
		return little ? le(b, at, n) : be(b, at, n);
	};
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
	}
	if (tile_length)
		h.strip_rows = tile_length;
	if (h.strip_rows <= 0 || h.strip_rows > h.height)
		h.strip_rows = h.height;
}

std::uint64_t tiff_most_bytes(const Header &h)
{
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
