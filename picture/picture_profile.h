// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_PROFILE_H
#define SPLASH_PICTURE_PROFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace picture
{

// What an embedded ICC colour profile says of itself, read from its header and tags.
struct ProfileInfo {
	std::string name;   // its description, "" when it has none
	std::string space;  // "RGB", "GRAY", "CMYK", ...; "" for a profile too short
	std::string broken; // why it cannot be used at all, or ""
};

ProfileInfo profile_info(const std::uint8_t *data, std::size_t size);

} // namespace picture

#endif
