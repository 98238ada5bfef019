// PNG copies of the frames a bad verdict names.
#include "evidence.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace framejudge
{

void write_frame_png(const std::string &path, const Frame &frame)
{
	std::string tmp = path + ".tmp";
	std::FILE *f = std::fopen(tmp.c_str(), "wb");
	if (!f)
		throw InputError(tmp + ": " + std::strerror(errno));
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	std::vector<std::uint8_t> row(static_cast<std::size_t>(frame.width) * 3);
	if (!png || !info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		std::fclose(f);
		std::remove(tmp.c_str());
		throw InputError(path + ": cannot write the PNG");
	}
	png_init_io(png, f);
	png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB,
	             PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int y = 0; y < frame.height; y++) {
		for (int x = 0; x < frame.width; x++) {
			const std::uint8_t *p = frame.pixel(x, y);
			for (int c = 0; c < 3; c++) {
				int max = (1 << frame.bits[c]) - 1;
				row[3 * x + c] =
				    static_cast<std::uint8_t>((p[c] * 255 + max / 2) / max);
			}
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
		std::remove(tmp.c_str());
		throw InputError(path + ": " + std::strerror(errno));
	}
}

} // namespace framejudge
