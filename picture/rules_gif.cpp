// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a GIF: its screen's size and where its trailer ends; it is decoded
// whole.
#include "rules_readers.h"

namespace picture
{

namespace
{

// Where the trailer ends, walking the blocks after the screen's header within the file's
// first 64 MB; 0 when it is not found there or the blocks are broken.
std::uint64_t gif_end(const ReadAt &read, const Bytes &head)
{
	Window file(read);
	auto table = [](int flags) { return flags & 0x80 ? 3 * (2u << (flags & 7)) : 0u; };
	std::uint64_t at = 13 + table(head[10]);
	// Sub-blocks: a size byte, that many bytes, until a size of 0.
	auto sub_blocks = [&]() {
		for (int n; at < 64 * mib; at += 1 + std::uint64_t(n))
			if ((n = file.byte(at)) <= 0) {
				at++;
				return n == 0;
			}
		return false;
	};
	while (at < 64 * mib) {
		int c = file.byte(at);
		if (c == 0x3b)
			return at + 1;
		if (c == 0x21) { // an extension: its label, then its sub-blocks
			at += 2;
		} else if (c == 0x2c) { // a picture: its descriptor and table, code size, data
			int flags = file.byte(at + 9);
			if (flags < 0)
				return 0;
			at += 10 + table(flags) + 1;
		} else {
			return 0;
		}
		if (!sub_blocks())
			return 0;
	}
	return 0;
}

} // namespace

void read_gif(const ReadAt &read, const Bytes &head, Header &h)
{
	if (head.size() < 13)
		return;
	h.width = le(head, 6, 2), h.height = le(head, 8, 2);
	h.extent = gif_end(read, head);
}

std::uint64_t gif_most_bytes(const Header &h)
{
	return h.extent ? h.extent : room_beside_pixels(h);
}

// Its frame and canvas, measured with the library's own, the file beside them.
Memory gif_memory(const Header &, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                  const Decoder &)
{
	return whole_memory("a GIF", file_bytes, 7, w, ht);
}

} // namespace picture
