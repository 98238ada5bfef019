// 8-bit RGB pictures to PNG files: screens and recorded frames.
#include "rgb_png.h"

#include <png.h>

#include <stdexcept>

#include "atomic_file.h"

namespace
{

// libpng calls this repeatedly with pieces of the stream; appending keeps them in order.
void png_to_memory(png_structp png, png_bytep data, png_size_t length)
{
	auto *out = static_cast<std::vector<std::uint8_t> *>(png_get_io_ptr(png));
	out->insert(out->end(), data, data + length);
}

} // namespace

void write_rgb_png(const std::string &path, const std::vector<std::uint8_t> &rgb, int width,
                   int height)
{
	// Widening width first makes the product size_t arithmetic instead of int. 320 by 200 needs
	// 192000 bytes.
	if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3)
		throw std::runtime_error(path + ": no picture to write");
	std::vector<std::uint8_t> encoded;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// With null handlers, libpng's default error function jumps to png_jmpbuf. The info test also
	// covers a null png, so png_jmpbuf is evaluated only on a live structure.
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		throw std::runtime_error(path + ": libpng failed");
	}
	png_set_write_fn(png, &encoded, png_to_memory, nullptr);
	png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	// Row y starts at y * width * 3, so row 2 of a 320-pixel picture is at byte 1920.
	for (int y = 0; y < height; y++)
		png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	write_file_atomically(path, encoded);
}
