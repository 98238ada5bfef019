// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over every rule that reads a file's bytes: format telling, each format's
// header reader, the EXIF and ICC readers, the memory model and stream bound, the refusals'
// words, the picture block check and the JPEG APP1 places the maker rewrites. Built as a libFuzzer binary with clang, and replayed
// over its committed corpus by rules_replay in the normal build.
#include "picture_rules.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	using picture::Bytes;
	auto read = [&](std::uint64_t at, std::size_t n) {
		if (at >= size)
			return Bytes();
		std::size_t take = std::size_t(std::min<std::uint64_t>(n, size - at));
		return Bytes(data + at, data + at + take);
	};
	const picture::Decoder decoders[] = { { false, {}, "picblock" },
		                              { true, picture::browser_lacks(), "this browser" } };
	for (const picture::Decoder &decoder : decoders) {
		picture::Opened o = picture::open_picture(read, size, decoder);
		const picture::Header &h = o.header;
		picture::colour_bands(read, h);
		picture::stored_profile(read, h);
		picture::most_bytes(h);
		picture::undecoded(h, decoder);
		picture::frames_note(h, h.png_frames);
		if (h.width > 0 && h.height > 0 && h.width <= 100000000 && h.height <= 100000000)
			for (picture::Fit fit :
			     { picture::Fit::contain, picture::Fit::cover, picture::Fit::stretch })
				picture::place(int(h.width), int(h.height), fit);
	}
	picture::block_problem(Bytes(data, data + size));
	// The maker makes each APP1 marker it is given a comment: each must be an APP1 marker.
	for (std::uint64_t at : picture::jpeg_app1_places(read))
		if (at < 1 || at >= size || data[at] != 0xe1 || data[at - 1] != 0xff)
			__builtin_trap();
	return 0;
}
