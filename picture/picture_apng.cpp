/*
 * Walks a PNG's chunks up to the first IDAT, taking the frame count from acTL and noting any fcTL
 * on the way, and turns the two into a number of pictures.
 */
#include "picture_apng.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace picture
{

namespace
{

std::uint32_t be32(const std::uint8_t *p)
{
	return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
	       p[3];
}

} // namespace

int png_frames(const InputFile &in)
{
	std::uint32_t frames = 0;
	bool still_is_a_frame = false;
	// Chunks after the signature: length, type, data, CRC; the animation's come before IDAT.
	for (std::uint64_t at = 8; at + 8 <= in.size();) {
		std::vector<std::uint8_t> c = in.read_at(at, 12);
		if (c.size() < 8 || std::memcmp(&c[4], "IDAT", 4) == 0)
			break;
		if (std::memcmp(&c[4], "acTL", 4) == 0 && c.size() == 12)
			frames = be32(&c[8]);
		else if (std::memcmp(&c[4], "fcTL", 4) == 0)
			still_is_a_frame = true;
		at += 12 + std::uint64_t(be32(&c[0]));
	}
	if (frames == 0)
		return 1;
	// With 5 frames and no fcTL before IDAT the still picture is extra, giving 6; with one it is a
	// frame itself, giving 5.
	std::uint64_t all = std::uint64_t(frames) + (still_is_a_frame ? 0 : 1);
	return int(std::min<std::uint64_t>(all, std::numeric_limits<int>::max()));
}

} // namespace picture
