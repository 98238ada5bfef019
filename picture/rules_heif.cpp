// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of the HEIF family (HEIC, AVIF): the boxes at the top, where the last
// ends, whether it is a sequence, and the largest picture its properties give.
#include "rules_readers.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace picture
{

void read_heif(const ReadAt &read, const Bytes &head, Header &h)
{
	if (head.size() < 12)
		return;
	std::string major(head.begin() + 8, head.begin() + 12);
	h.animated = major == "avis" || major == "msf1" || major == "hevs";
	std::uint64_t at = 0;
	for (int boxes = 0; boxes < 1000; boxes++) {
		Bytes box = read(at, 16);
		if (box.size() < 8 || !std::all_of(box.begin() + 4, box.begin() + 8, [](int c) {
			    return std::isalnum(c) || c == ' ';
		    }))
			break;
		std::uint64_t size = be(box, 0, 4);
		if (size == 1)
			size = std::uint64_t(be(box, 8, 4)) << 32 | be(box, 12, 4);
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
