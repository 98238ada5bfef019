#ifndef SPLASH_TOOLS_RGB_PNG_H
#define SPLASH_TOOLS_RGB_PNG_H

#include <cstdint>
#include <string>
#include <vector>

// An 8-bit RGB picture (3 bytes a pixel, rows top first) as a PNG, encoded in memory and
// written atomically. Throws std::runtime_error "PATH: problem".
void write_rgb_png(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
                   int height);

#endif
