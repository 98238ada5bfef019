// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over the whole import, given a memory file: format telling, the header, the
// BMP decoder, libjpeg's check, the library's decoders, the profile and the palette. Bad
// input must end in a FileError's words, never in anything else.
#include "file_read.h"
#include "picture_import.h"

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
		picture::import_picture("/proc/self/fd/" + std::to_string(fd), {});
	} catch (const FileError &) {
	}
	close(fd);
	return 0;
}
