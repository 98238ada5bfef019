// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a WebP: its size from its first chunk, and its RIFF's extent.
#include "rules_readers.h"

namespace picture
{

// Lossy, lossless, or the extended canvas.
void read_webp(const ReadAt &, const Bytes &b, Header &h)
{
	if (b.size() < 30)
		return;
	h.extent = std::uint64_t(le(b, 4, 4)) + 8;
	if (starts(b, "VP8 ", 4, 12)) {
		h.width = le(b, 26, 2) & 0x3fff, h.height = le(b, 28, 2) & 0x3fff;
	} else if (starts(b, "VP8L", 4, 12)) {
		std::uint32_t bits = le(b, 21, 4);
		h.width = (bits & 0x3fff) + 1, h.height = (bits >> 14 & 0x3fff) + 1;
		h.channels = 4;
	} else if (starts(b, "VP8X", 4, 12)) {
		h.animated = b[20] & 0x02;
		h.channels = b[20] & 0x10 ? 4 : 3;
		h.width = le(b, 24, 3) + 1, h.height = le(b, 27, 3) + 1;
	}
}

std::uint64_t webp_most_bytes(const Header &h)
{
	return h.extent;
}

// Held whole, still or animated; a still picture too large for that shrunk by its decoder.
Memory webp_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &)
{
	// An animation's canvas and the frame on it; a still picture decoded at its full size,
	// since libwebp's own shrinking is softer than the fit's Lanczos (8 bytes a pixel
	// measured: 136 MB peak at 12 MP, 227 MB at 24 MP).
	Memory whole =
	    whole_memory(h.animated ? "an animated WebP" : "a WebP", file_bytes, 8, w, ht);
	if (h.animated || whole.bytes <= max_memory)
		return whole;
	// Softer than the fit, but taken: a picture that fits only so is still the user's.
	Memory m;
	m.bytes = sat_add(streamed_memory(w), file_bytes);
	m.way_out = "scale it down first";
	m.shrunk = true;
	return m;
}

} // namespace picture
