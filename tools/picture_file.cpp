#include "picture_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture
{

FileError::FileError(const std::string &path, const std::string &problem)
    : std::runtime_error(path + ": " + problem)
{
}

namespace
{

std::vector<std::uint8_t> read_whole_file(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	if (S_ISDIR(st.st_mode))
		throw FileError(path, "cannot read: is a directory");
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
	                                std::istreambuf_iterator<char>());
	if (in.bad())
		throw FileError(path, "cannot read");
	return bytes;
}

// libpng reports through longjmp; the message is kept here for the FileError.
struct PngState {
	std::jmp_buf jump;
	char message[200] = "";
	const std::uint8_t *data = nullptr;
	std::size_t size = 0;
	std::size_t pos = 0;
	std::vector<std::uint8_t> *out = nullptr;
};

void png_fail(png_structp png, png_const_charp msg)
{
	auto *state = static_cast<PngState *>(png_get_error_ptr(png));
	std::snprintf(state->message, sizeof state->message, "%s", msg);
	std::longjmp(state->jump, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_read_memory(png_structp png, png_bytep dest, png_size_t length)
{
	auto *state = static_cast<PngState *>(png_get_io_ptr(png));
	if (state->size - state->pos < length)
		png_error(png, "unexpected end of file");
	std::memcpy(dest, state->data + state->pos, length);
	state->pos += length;
}

void png_write_memory(png_structp png, png_bytep src, png_size_t length)
{
	auto *state = static_cast<PngState *>(png_get_io_ptr(png));
	state->out->insert(state->out->end(), src, src + length);
}

void png_flush_memory(png_structp) {}

// What a PNG decodes to before it becomes a block: indices or RGBA, one row after another.
struct Decoded {
	png_uint_32 width = 0, height = 0;
	bool indexed = false;
	std::vector<png_color> palette;
	std::vector<std::uint8_t> alpha; // per palette entry, from tRNS
	std::vector<std::uint8_t> pixels;
	std::vector<png_bytep> rows; // into pixels
};

// Fills `d` and returns true, or returns false with state.message set. Whatever owns memory
// lives in `d`, outside this frame, so libpng's longjmp back to setjmp skips no destructor.
bool decode_png(PngState &state, Decoded &d, bool header_only)
{
	png_structp png =
	    png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_ignore_warning);
	if (!png) {
		std::snprintf(state.message, sizeof state.message, "out of memory");
		return false;
	}
	png_infop info = png_create_info_struct(png);
	if (!info || setjmp(state.jump)) {
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	png_set_read_fn(png, &state, png_read_memory);
	png_read_info(png, info);
	d.width = png_get_image_width(png, info);
	d.height = png_get_image_height(png, info);
	if (header_only) {
		png_destroy_read_struct(&png, &info, nullptr);
		return true;
	}
	int colour_type = png_get_color_type(png, info);
	d.indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
	if (d.indexed) {
		png_colorp entries = nullptr;
		int count = 0;
		png_get_PLTE(png, info, &entries, &count);
		d.palette.assign(entries, entries + count);
		d.alpha.assign(256, 255);
		png_bytep trans = nullptr;
		int trans_count = 0;
		if (png_get_tRNS(png, info, &trans, &trans_count, nullptr))
			std::copy(trans, trans + trans_count, d.alpha.begin());
		png_set_packing(png);
	} else {
		png_set_expand(png); // low-depth grey to 8 bits, tRNS to alpha
		png_set_scale_16(png);
		png_set_gray_to_rgb(png);
		png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
	}
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	std::size_t row_bytes = png_get_rowbytes(png, info);
	d.pixels.resize(row_bytes * d.height);
	d.rows.resize(d.height);
	for (png_uint_32 y = 0; y < d.height; y++)
		d.rows[y] = d.pixels.data() + y * row_bytes;
	png_read_image(png, d.rows.data());
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	return true;
}

Block block_from_indexed(const std::string &path, const Decoded &d)
{
	Block block;
	for (std::size_t i = 0; i < pixel_count; i++) {
		std::uint8_t index = d.pixels[i];
		if (d.alpha[index] != 255)
			throw FileError(path, "pixel (" + std::to_string(i % width) + "," +
			                          std::to_string(i / width) +
			                          ") is not fully opaque");
		if (index >= d.palette.size())
			throw FileError(path, "pixel (" + std::to_string(i % width) + "," +
			                          std::to_string(i / width) +
			                          ") uses palette entry " + std::to_string(index) +
			                          " past the palette");
		block.pixels[i] = index;
	}
	for (std::size_t i = 0; i < d.palette.size(); i++) {
		block.palette[i * 3 + 0] = to_6bit(d.palette[i].red);
		block.palette[i * 3 + 1] = to_6bit(d.palette[i].green);
		block.palette[i * 3 + 2] = to_6bit(d.palette[i].blue);
	}
	return block;
}

Block block_from_rgba(const std::string &path, const Decoded &d)
{
	std::vector<std::uint32_t> rgb(pixel_count);
	for (std::size_t i = 0; i < pixel_count; i++) {
		const std::uint8_t *p = &d.pixels[i * 4];
		if (p[3] != 255)
			throw FileError(path, "pixel (" + std::to_string(i % width) + "," +
			                          std::to_string(i / width) +
			                          ") is not fully opaque");
		rgb[i] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
	}
	// Sorted by value, so black, when present, is entry 0.
	std::vector<std::uint32_t> colours = rgb;
	std::sort(colours.begin(), colours.end());
	colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
	if (colours.size() > 256)
		throw FileError(path, "has " + std::to_string(colours.size()) +
		                          " colours, at most 256 fit a palette");
	Block block;
	for (std::size_t i = 0; i < pixel_count; i++)
		block.pixels[i] = static_cast<std::uint8_t>(
		    std::lower_bound(colours.begin(), colours.end(), rgb[i]) - colours.begin());
	for (std::size_t i = 0; i < colours.size(); i++) {
		block.palette[i * 3 + 0] = to_6bit(colours[i] >> 16 & 0xff);
		block.palette[i * 3 + 1] = to_6bit(colours[i] >> 8 & 0xff);
		block.palette[i * 3 + 2] = to_6bit(colours[i] & 0xff);
	}
	return block;
}

} // namespace

std::string block_problem(const std::vector<std::uint8_t> &bytes)
{
	if (bytes.size() != block_size)
		return "is " + std::to_string(bytes.size()) + " bytes, a picture block is " +
		       std::to_string(block_size);
	for (std::size_t i = pixel_count; i < block_size; i++)
		if (bytes[i] > max_intensity) {
			std::size_t entry = (i - pixel_count) / 3;
			static const char *const names[] = { "red", "green", "blue" };
			return "palette entry " + std::to_string(entry) + " has " +
			       names[(i - pixel_count) % 3] + " " + std::to_string(bytes[i]) +
			       ", over 63";
		}
	return "";
}

Block read_block(const std::string &path)
{
	std::vector<std::uint8_t> bytes = read_whole_file(path);
	std::string problem = block_problem(bytes);
	if (!problem.empty())
		throw FileError(path, "not a picture block: " + problem);
	Block block;
	std::copy(bytes.begin(), bytes.begin() + pixel_count, block.pixels.begin());
	std::copy(bytes.begin() + pixel_count, bytes.end(), block.palette.begin());
	return block;
}

void write_block(const std::string &path, const Block &block)
{
	std::vector<std::uint8_t> bytes(block.pixels.begin(), block.pixels.end());
	bytes.insert(bytes.end(), block.palette.begin(), block.palette.end());
	write_file_atomically(path, bytes);
}

Figures figures(const Block &block)
{
	Figures f;
	std::array<bool, 256> used{};
	for (std::uint8_t p : block.pixels) {
		used[p] = true;
		f.background += p == 0;
	}
	f.colours_used = static_cast<int>(std::count(used.begin(), used.end(), true));
	f.palette_min = *std::min_element(block.palette.begin(), block.palette.end());
	f.palette_max = *std::max_element(block.palette.begin(), block.palette.end());
	return f;
}

void write_png(const std::string &path, const Block &block)
{
	std::vector<std::uint8_t> encoded;
	PngState state;
	state.out = &encoded;
	std::array<png_color, 256> colours;
	for (std::size_t i = 0; i < colours.size(); i++)
		colours[i] = { to_8bit(block.palette[i * 3]), to_8bit(block.palette[i * 3 + 1]),
			       to_8bit(block.palette[i * 3 + 2]) };
	std::array<png_const_bytep, height> rows;
	for (int y = 0; y < height; y++)
		rows[y] = block.pixels.data() + y * width;

	png_structp png =
	    png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_ignore_warning);
	if (!png)
		throw FileError(path, "cannot encode PNG: out of memory");
	png_infop info = png_create_info_struct(png);
	if (!info || setjmp(state.jump)) {
		png_destroy_write_struct(&png, &info);
		throw FileError(path, std::string("cannot encode PNG: ") + state.message);
	}
	png_set_write_fn(png, &state, png_write_memory, png_flush_memory);
	png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
	png_write_info(png, info);
	png_write_image(png, const_cast<png_bytepp>(rows.data()));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	write_file_atomically(path, encoded);
}

Block read_png(const std::string &path)
{
	std::vector<std::uint8_t> bytes = read_whole_file(path);
	if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
		throw FileError(path, "not a PNG file");
	PngState state;
	state.data = bytes.data();
	state.size = bytes.size();
	Decoded d;
	// The size is checked from the header first so a wrong-sized image is never decoded.
	if (!decode_png(state, d, true))
		throw FileError(path, std::string("truncated or corrupt PNG: ") + state.message);
	if (d.width != width || d.height != height)
		throw FileError(path, "is " + std::to_string(d.width) + "x" +
		                          std::to_string(d.height) + ", needs " +
		                          std::to_string(width) + "x" + std::to_string(height));
	state.pos = 0;
	if (!decode_png(state, d, false))
		throw FileError(path, std::string("truncated or corrupt PNG: ") + state.message);
	return d.indexed ? block_from_indexed(path, d) : block_from_rgba(path, d);
}

void write_file_atomically(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
	std::string temp = path + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if (fd < 0)
		throw FileError(path, std::string("cannot write: ") + std::strerror(errno));
	const std::uint8_t *p = bytes.data();
	std::size_t left = bytes.size();
	while (left > 0) {
		ssize_t n = ::write(fd, p, left);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			int err = errno;
			::close(fd);
			::unlink(temp.c_str());
			throw FileError(path, std::string("cannot write: ") + std::strerror(err));
		}
		p += n;
		left -= static_cast<std::size_t>(n);
	}
	// mkstemp makes the file 0600; a picture is as readable as any other output.
	mode_t mask = umask(0);
	umask(mask);
	if (fchmod(fd, 0666 & ~mask) != 0 || ::close(fd) != 0 ||
	    std::rename(temp.c_str(), path.c_str()) != 0) {
		int err = errno;
		::unlink(temp.c_str());
		throw FileError(path, std::string("cannot write: ") + std::strerror(err));
	}
}

} // namespace picture
