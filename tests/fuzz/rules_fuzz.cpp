// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over every rule that reads a file's bytes: format telling, each format's
// header reader, the EXIF and ICC readers, the memory model and stream bound, the refusals'
// words and the picture block check. Built as a libFuzzer binary with clang, and replayed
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
	return 0;
}
