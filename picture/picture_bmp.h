// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_BMP_H
#define SPLASH_PICTURE_BMP_H

#include "file_read.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace picture
{

struct BmpPixels {
	int width = 0, height = 0, channels = 0; // 3, or 4 with alpha
	std::shared_ptr<std::uint8_t> data;      // top row first
	std::vector<std::uint8_t> icc;           // a V5 header's embedded profile, or empty
};

// Decodes a BMP (1 to 32 bits a pixel, bitfields, 8- and 4-bit run-length coding); anything
// truncated, damaged or of a kind not read is a FileError "truncated or corrupt BMP: ...".
BmpPixels decode_bmp(const std::string &path, const InputFile &in);

} // namespace picture

#endif
