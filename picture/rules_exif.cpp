// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF orientation in a JPEG's APP1 segment: its TIFF header, first directory and tag
// 0x0112, every offset checked against the segment's bytes.
#include "rules_readers.h"

#include <algorithm>

namespace picture
{

int exif_orientation(const Bytes &s)
{
	static const std::uint8_t exif[] = { 'E', 'x', 'i', 'f', 0, 0 };
	if (s.size() < 14 || !std::equal(exif, exif + 6, s.begin()))
		return -1;
	const std::uint64_t tiff = 6;
	bool little = s[tiff] == 'I';
	auto u = [&](std::uint64_t o, int n) -> std::uint32_t {
		std::uint64_t at = tiff + o;
		if (at >= s.size())
			return 0;
		return little ? le(s, std::size_t(at), n) : be(s, std::size_t(at), n);
	};
	std::uint64_t ifd = u(4, 4);
	for (std::uint64_t i = 0, n = u(ifd, 2); i < n && tiff + ifd + 14 + i * 12 <= s.size(); i++)
		if (u(ifd + 2 + i * 12, 2) == 0x0112)
			return int(u(ifd + 2 + i * 12 + 8, 2));
	return 1;
}

} // namespace picture
