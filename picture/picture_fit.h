#ifndef SPLASH_PICTURE_FIT_H
#define SPLASH_PICTURE_FIT_H

#include "file_read.h"

#include <cstdint>
#include <string>
#include <vector>

namespace picture
{

enum class Fit { contain, cover, stretch };

// Refused from the header alone, before any pixel is decoded: a 250-megapixel camera's
// 19360x12912 fits, 60000x60000 not. Pictures are streamed, never decoded whole at this size.
constexpr std::uint64_t max_input_pixels = 300000000;

// A picture that cannot be streamed is decoded whole at up to 6 bytes a pixel (a progressive
// JPEG's coefficients, a GIF's frame, a BMP's pixels): this keeps it within 300 MB.
constexpr std::uint64_t max_whole_pixels = 40000000;

// Mode 13h fills a 4:3 screen, so each of its pixels is this much taller than wide.
constexpr double pixel_aspect = 1.2;

// A picture decoded, turned upright, brought to sRGB, blended over the background and fitted.
struct Fitted {
	std::string format;             // "PNG", "JPEG", "GIF", "BMP"
	int width = 0, height = 0;      // as stored
	int frames = 1;                 // of an animated GIF or PNG: the first is used
	std::string fitting;            // what was done, for the figures
	bool has_background = false;    // bands or transparency show the background colour
	std::vector<std::string> notes; // what the user should know, each a line
	std::vector<std::uint8_t> rgb;  // 320x200, three bytes a pixel, top row first
};

// The format told from the first bytes, or "" for none that is read.
std::string picture_format(const std::vector<std::uint8_t> &bytes);

// Throws FileError naming `path` for a picture that cannot be read or is too large.
Fitted fit_picture(const std::string &path, const InputFile &in, Fit fit, std::uint32_t background);

} // namespace picture

#endif
