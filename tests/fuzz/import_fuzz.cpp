// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over the whole import, given a memory file: format telling, the header, the
// BMP decoder, libjpeg's check, the library's decoders, the profile and the palette. Bad
// input must end in a FileError's words, never in anything else.
#include "file_read.h"
#include "memory_file.h"
#include "picture_import.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	MemoryFile file(data, size);
	if (file.path().empty())
		return 0;
	try {
		picture::import_picture(file.path(), {});
	} catch (const FileError &) {
	}
	return 0;
}
