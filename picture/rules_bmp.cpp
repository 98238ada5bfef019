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
	} else if (size >= 16) { // OS/2 2.x's and Windows': negative height, rows top first
		h.width = std::abs(std::int64_t(std::int32_t(le(head, 18, 4))));
		h.height = std::abs(std::int64_t(std::int32_t(le(head, 22, 4))));
	}
	// Decoded to 4 channels from 32 bits a pixel, else to 3.
	h.channels = le(head, size == 12 ? 24 : 28, 2) == 32 ? 4 : 3;
}

std::uint64_t bmp_most_bytes(const Header &h)
{
	// Run-length coding at its worst, and room for a profile.
	std::uint64_t px = sat_mul(std::uint64_t(h.width), std::uint64_t(h.height));
	return sat_add(sat_mul(px, 4), 64 * mib);
}

Memory bmp_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t, const Decoder &)
{
	// Its pixels as decoded and the fitting's share beside: measured at 36 MP, 147 MB peak
	// for 24 bits a pixel, 193 MB for 32.
	return whole_memory("a BMP", 0, std::uint64_t(h.channels) + 1, w, ht);
}

} // namespace picture
