// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over the BMP decoder, given a memory file: every header, palette, bitfield
// and run-length path, for the headers the rules let through to it, as picblock calls it.
// Bad input must end in a FileError's words, never in anything else.
#include "file_read.h"
#include "memory_file.h"
#include "picture_bmp.h"
#include "picture_rules.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	MemoryFile file(data, size);
	if (file.path().empty())
		return 0;
	try {
		InputFile in(file.path());
		auto read = [&](std::uint64_t at, std::size_t n) { return in.read_at(at, n); };
		const picture::Decoder picblock = { false, {}, "picblock" };
		picture::Opened o = picture::open_picture(read, in.size(), picblock);
		if (o.refusal.empty() && o.header.format == picture::Format::bmp)
			picture::decode_bmp("fuzz.bmp", in);
	} catch (const FileError &) {
	}
	return 0;
}
