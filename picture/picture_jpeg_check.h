// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_JPEG_CHECK_H
#define SPLASH_PICTURE_JPEG_CHECK_H

#include "file_read.h"
#include "picture_rules.h"

#include <cstdint>
#include <string>
#include <vector>

namespace picture
{

// What libjpeg itself says of a JPEG's data, every scan decoded to the end marker.
struct JpegCheck {
	std::string damage;             // the first warning that the pixels are not as meant
	std::vector<std::string> notes; // warnings that leave them as meant
	std::string not_taken; // a JPEG libjpeg does not decode though it is whole: why, and
	                       // a way out
};

// Reads the JPEG `in` at 1/8 scale, a stream no further than its end marker or `bound`: the
// entropy coding is decoded whole, the pixels barely made.
JpegCheck check_jpeg(const InputFile &in, std::uint64_t bound);
// The same over the file's bytes as `read` gives them (the page's core holds the file whole).
JpegCheck check_jpeg(const ReadAt &read, std::uint64_t bound);

} // namespace picture

#endif
