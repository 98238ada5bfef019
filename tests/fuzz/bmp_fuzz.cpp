// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over the BMP decoder, given a memory file: every header, palette, bitfield
// and run-length path, for the headers the rules let through to it, as picblock calls it.
// Bad input must end in a FileError's words, never in anything else.
#include "file_read.h"
#include "picture_bmp.h"
#include "picture_rules.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	int fd = memfd_create("picture", MFD_CLOEXEC);
	if (fd < 0)
		return 0;
	for (std::size_t done = 0; done < size;) {
		ssize_t n = write(fd, data + done, size - done);
		if (n <= 0)
			break;
		done += std::size_t(n);
	}
	try {
		InputFile in("/proc/self/fd/" + std::to_string(fd));
		auto read = [&](std::uint64_t at, std::size_t n) { return in.read_at(at, n); };
		const picture::Decoder picblock = { false, {}, "picblock" };
		picture::Opened o = picture::open_picture(read, in.size(), picblock);
		if (o.refusal.empty() && o.header.format == picture::Format::bmp)
			picture::decode_bmp("fuzz.bmp", in);
	} catch (const FileError &) {
	}
	close(fd);
	return 0;
}
