// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of the HEIF family (HEIC, AVIF): the boxes at the top, where the last
// ends (or, for a last box running to the file's end, where its items' data ends), whether it
// is a sequence, and the largest picture its properties give.
#include "rules_readers.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace picture
{

namespace
{

// Reads numbers of 0, 4 or 8 bytes off a box, in order, and says if one ran past its end.
struct Cursor {
	const Bytes &b;
	std::size_t at;
	std::size_t end;
	bool short_ = false;

	std::uint64_t take(int n)
	{
		if (end - at < std::size_t(n)) {
			short_ = true;
			at = end;
			return 0;
		}
		std::uint64_t v = n == 8 ? std::uint64_t(be(b, at, 4)) << 32 | be(b, at + 4, 4)
		                         : be(b, at, n);
		at += std::size_t(n);
		return v;
	}
};

bool field_size(int n)
{
	return n == 0 || n == 4 || n == 8;
}

// The end of the furthest data the item locations (`iloc`, at `p` in `meta`, `size` bytes)
// place in the file, or 0 when they are not whole and well formed, or one runs to the file's
// end: then they bound nothing.
std::uint64_t iloc_end(const Bytes &meta, std::size_t p, std::size_t size)
{
	Cursor c{ meta, p + 8, p + size };
	int version = int(c.take(1));
	c.take(3);
	int sizes = int(c.take(2));
	int offset_size = sizes >> 12, length_size = sizes >> 8 & 15;
	int base_size = sizes >> 4 & 15, index_size = version ? sizes & 15 : 0;
	if (version > 2 || !field_size(offset_size) || !field_size(length_size) ||
	    !field_size(base_size) || !field_size(index_size))
		return 0;
	std::uint64_t items = c.take(version < 2 ? 2 : 4);
	std::uint64_t end = 0;
	for (std::uint64_t i = 0; i < items && !c.short_; i++) {
		c.take(version < 2 ? 2 : 4); // item ID
		int method = version ? int(c.take(2) & 15) : 0;
		if (method > 2)
			return 0;
		bool here = c.take(2) == 0; // else its data is in another file
		std::uint64_t base = c.take(base_size);
		std::uint64_t extents = c.take(2);
		bool counted = method == 0 && here;
		if (extents && counted && length_size == 0)
			return 0; // a length of 0: to the file's end
		if (offset_size + length_size + index_size == 0)
			continue; // its extents hold no bytes to walk
		for (std::uint64_t e = 0; e < extents && !c.short_; e++) {
			c.take(index_size);
			std::uint64_t offset = c.take(offset_size);
			std::uint64_t length = c.take(length_size);
			if (!counted)
				continue; // in the `meta` box itself, in other items' or another file
			if (length == 0)
				return 0; // to the file's end
			end = std::max(end, sat_add(sat_add(base, offset), length));
		}
	}
	return c.short_ ? 0 : end;
}

// The item locations' end in a `meta` box's bytes, found among its children; 0 if none.
std::uint64_t meta_items_end(const Bytes &meta, std::uint64_t meta_size, std::size_t header)
{
	if (meta.size() < meta_size)
		return 0; // cut short: its locations may not be whole
	for (std::size_t p = header + 4; meta.size() - p >= 8;) {
		std::size_t size = be(meta, p, 4);
		if (size < 8 || size > meta.size() - p)
			return 0;
		if (starts(meta, "iloc", 4, p + 4))
			return iloc_end(meta, p, size);
		p += size;
	}
	return 0;
}

} // namespace

void read_heif(const ReadAt &read, const Bytes &head, Header &h)
{
	if (head.size() < 12)
		return;
	std::string major(head.begin() + 8, head.begin() + 12);
	h.animated = major == "avis" || major == "msf1" || major == "hevs";
	std::uint64_t at = 0;
	std::uint64_t items_end = 0;
	for (int boxes = 0; boxes < 1000; boxes++) {
		Bytes box = read(at, 16);
		if (box.size() < 8 || !std::all_of(box.begin() + 4, box.begin() + 8, [](int c) {
			    return std::isalnum(c) || c == ' ';
		    }))
			break;
		std::uint64_t size = be(box, 0, 4);
		std::size_t header = size == 1 ? 16 : 8;
		if (size == 1)
			size = std::uint64_t(be(box, 8, 4)) << 32 | be(box, 12, 4);
		if (size == 0 && items_end) {
			// To the file's end: as far as the items' data, if they say.
			h.extent = std::max(sat_add(at, 8), items_end);
			return;
		}
		if (size < 8) {
			h.extent = 0; // to the file's end
			return;
		}
		if (starts(box, "meta", 4, 4)) {
			// ispe: a full box, then width and height.
			Bytes meta = read(at, as_size(std::min<std::uint64_t>(size, mib)));
			for (std::size_t p = 0; p + 16 <= meta.size(); p++)
				if (starts(meta, "ispe", 4, p) &&
				    std::uint64_t(be(meta, p + 8, 4)) * be(meta, p + 12, 4) >
				        std::uint64_t(h.width) * std::uint64_t(h.height))
					h.width = be(meta, p + 8, 4),
					h.height = be(meta, p + 12, 4);
			items_end = meta_items_end(meta, size, header);
		}
		at = sat_add(at, size);
		h.extent = at;
		if (at == saturated)
			break;
	}
}

std::uint64_t heif_most_bytes(const Header &h)
{
	return h.extent ? h.extent : room_beside_pixels(h);
}

// libheif's planes and output, measured, the file beside them.
Memory heic_memory(const Header &, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &)
{
	return whole_memory("a HEIC picture", file_bytes, 9, w, ht);
}

Memory avif_memory(const Header &, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &)
{
	return whole_memory("an AVIF picture", file_bytes, 14, w, ht);
}

} // namespace picture
