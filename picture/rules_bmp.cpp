// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a BMP: its size from either header; it is decoded whole.
#include "rules_readers.h"

#include <cstdlib>

namespace picture
{

void read_bmp(const ReadAt &, const Bytes &head, Header &h)
{
	std::uint32_t size = le(head, 14, 4);
	if (size == 12) { // the old OS/2 header: 16-bit sizes
		h.width = le(head, 18, 2), h.height = le(head, 20, 2);
	} else if (size >= 40) { // negative height: rows top first
		h.width = std::abs(std::int64_t(std::int32_t(le(head, 18, 4))));
		h.height = std::abs(std::int64_t(std::int32_t(le(head, 22, 4))));
	}
}

std::uint64_t bmp_most_bytes(const Header &h)
{
	// Run-length coding at its worst, and room for a profile.
	std::uint64_t px = sat_mul(std::uint64_t(h.width), std::uint64_t(h.height));
	return sat_add(sat_mul(px, 4), 64 * mib);
}

Memory bmp_memory(const Header &, std::int64_t w, std::int64_t ht, std::uint64_t, const Decoder &)
{
	return whole_memory("a BMP", 0, 4, w, ht);
}

} // namespace picture
