// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_COMMON_PNG_WRITE_H
#define SPLASH_COMMON_PNG_WRITE_H

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB pixels (3 bytes a pixel, rows top first) as a PNG, encoded in memory and written
// atomically. Throws std::runtime_error "PATH: problem".
void write_rgb_png(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
                   int height);

// One-byte indices (rows top first) with `palette`, 8-bit red, green, blue an entry, as an
// indexed PNG; written like write_rgb_png.
void write_indexed_png(const std::string &path, const std::uint8_t *indices, int width, int height,
                       const std::vector<std::uint8_t> &palette);

#endif
