// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures to PNG files: screens, recorded frames and exported picture blocks.
#include "png_write.h"

#include <png.h>

#include <stdexcept>

#include "atomic_file.h"

namespace
{

// libpng hands over its output piece by piece; each is appended to the vector registered through
// png_set_write_fn, so the target is untouched until encoding ends.
void png_to_memory(png_structp png, png_bytep data, png_size_t length)
{
	auto *out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
	out->insert(out->end(), data, data + length);
}

// Encodes rows of `bytes_per_pixel` bytes; a non-empty palette makes it an indexed PNG.
void write_png(const std::string &path, const std::uint8_t *pixels, int width, int height,
               int bytes_per_pixel, const std::vector<std::uint8_t> &palette)
{
	std::vector<png_color> colours;
	for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
		colours.push_back({ palette[i], palette[i + 1], palette[i + 2] });
	std::vector<std::uint8_t> encoded;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// A null png makes info null too, so setjmp never sees it. An error in the libpng calls below
	// jumps back here, before anything is written.
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		throw std::runtime_error(path + ": libpng failed");
	}
	png_set_write_fn(png, &encoded, png_to_memory, nullptr);
	png_set_IHDR(png, info, width, height, 8,
	             colours.empty() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE,
	             PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if (!colours.empty())
		png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
	png_write_info(png, info);
	// The cast widens the whole product: row 2 of a 320-wide RGB picture starts at 2 * 320 * 3 =
	// 1920.
	for (int y = 0; y < height; y++)
		png_write_row(png, pixels + static_cast<size_t>(y) * width * bytes_per_pixel);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	write_file_atomically(path, encoded);
}

} // namespace

void write_rgb_png(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
                   int height)
{
	// Signs are tested before the cast, which would make a negative width huge; 320 by 200 takes
	// exactly 192000 bytes.
	if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
		throw std::runtime_error(path + ": no picture to write");
	write_png(path, rgb.data(), width, height, 3, {});
}

void write_indexed_png(const std::string &path, const std::uint8_t *indices, int width, int height,
                       const std::vector<std::uint8_t> &palette)
{
	// An empty palette would make write_png encode RGB and read three bytes a pixel. The length of
	// `indices` cannot be checked here: the caller must supply width * height bytes.
	if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256 * 3 ||
	    palette.size() % 3 != 0)
		throw std::runtime_error(path + ": no picture to write");
	write_png(path, indices, width, height, 1, palette);
}
