// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target over the ICC profile reader: its header, tag table and description records,
// whatever their offsets and lengths say.
#include "picture_profile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// A copy of exactly `size` bytes, so any read past them is the sanitizer's to see.
	std::vector<std::uint8_t> bytes(data, data + size);
	picture::profile_info(bytes.data(), bytes.size());
	return 0;
}
