/*
 * Moves picture blocks between files, memory and PNG. Blocks are read and checked as whole files,
 * and both kinds of output are assembled completely in memory before the atomic write, so an
 * encoding error never reaches the output path. PNG decoding and encoding share one state object,
 * which carries the memory buffers and the jump target for libpng errors. Each function that calls
 * libpng arms that target first and turns a jump back into an ordinary result: false when
 * decoding, an exception when encoding. Decoding a screen picture runs twice over the same bytes,
 * first for the size and then for the pixels.
 */
#include "picture_file.h"

#include "atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <png.h>
#include <sys/stat.h>

namespace picture
{

FileError::FileError(const std::string &path, const std::string &problem)
    : std::runtime_error(path + ": " + problem)
{
}

namespace
{

// libpng reports through longjmp; the message is kept here for the FileError.
struct PngState {
	// Must be armed with setjmp by a function that is still running when libpng reports an error,
	// since png_fail jumps here.
	std::jmp_buf jump;
	// A fixed array, so png_fail allocates nothing that its longjmp would leave behind. Longer
	// messages are cut to 199 characters.
	char message[200] = "";
	// data, size and pos serve reading, out serves writing. The pointers are borrowed, so the
	// buffers must outlive the libpng calls.
	const std::uint8_t *data = nullptr;
	std::size_t size = 0;
	std::size_t pos = 0;
	std::vector<std::uint8_t> *out = nullptr;
};

// libpng requires that an error handler does not return. The longjmp makes setjmp return 1 in
// decode_png or write_png, which then free the libpng structures.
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
	// pos never exceeds size, so the subtraction can't wrap, whereas pos + length might. With 100
	// bytes and pos at 96, a request for 8 finds 4 left; png_error doesn't return, so nothing is
	// copied.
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
	// One byte per pixel when indexed, otherwise four in the order red, green, blue, alpha.
	std::vector<std::uint8_t> pixels;
	// Resizing pixels afterwards would leave these pointers dangling.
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
	// The null test comes first, so the jump is armed only with both structures present. setjmp
	// returns 0 now and 1 after an error; png and info are not changed in between, so they still
	// hold the right pointers for the cleanup.
	if (!info || setjmp(state.jump)) {
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	png_set_read_fn(png, &state, png_read_memory);
	png_read_info(png, info);
	d.width = png_get_image_width(png, info);
	d.height = png_get_image_height(png, info);
	// Leaves before any pixel memory is allocated, so a huge width or height in the header costs
	// nothing here.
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
		// PLTE data belongs to info, so it is copied before info is destroyed.
		d.palette.assign(entries, entries + count);
		// tRNS may list fewer entries than the palette, and the unlisted ones are opaque. With 3
		// values, entries 0 to 2 take them and the others stay 255.
		d.alpha.assign(256, 255);
		png_bytep trans = nullptr;
		int trans_count = 0;
		if (png_get_tRNS(png, info, &trans, &trans_count, nullptr))
			std::copy(trans, trans + trans_count, d.alpha.begin());
		// Unpacks indices of 1, 2 or 4 bits to a byte each, so that pixel i is byte i.
		png_set_packing(png);
	} else {
		png_set_expand(png); // low-depth grey to 8 bits, tRNS to alpha
		png_set_scale_16(png);
		png_set_gray_to_rgb(png);
		// Adds an opaque alpha only where the picture has none by now. With the calls above,
		// 16-bit grey and 8-bit RGB alike end as four bytes per pixel.
		png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
	}
	// Lets png_read_image run all passes of an interlaced picture.
	png_set_interlace_handling(png);
	// Has to follow every png_set_ transformation and precede png_get_rowbytes, which then reports
	// the converted size: 320 pixels take 320 bytes indexed or 1280 as RGBA.
	png_read_update_info(png, info);
	std::size_t row_bytes = png_get_rowbytes(png, info);
	d.pixels.resize(row_bytes * d.height);
	d.rows.resize(d.height);
	for (png_uint_32 y = 0; y < d.height; y++)
		d.rows[y] = d.pixels.data() + y * row_bytes;
	png_read_image(png, d.rows.data());
	// Reads on to the end chunk, so a file cut off after its pixel data still counts as a failure.
	png_read_end(png, nullptr);
	png_destroy_read_struct(&png, &info, nullptr);
	return true;
}

// Needs a decoded picture of exactly pixel_count pixels. On false, block and rgb may be partly
// filled and must not be used.
bool block_from_indexed(const Decoded &d, Block &block, std::vector<std::uint8_t> &rgb)
{
	rgb.resize(pixel_count * 3);
	for (std::size_t i = 0; i < pixel_count; i++) {
		std::uint8_t index = d.pixels[i];
		// Only entries that pixels use are tested, so a transparent but unused palette entry does
		// no harm. The size test must come first, as it guards the palette lookups below.
		if (index >= d.palette.size() || d.alpha[index] != 255)
			return false;
		block.pixels[i] = index;
		rgb[i * 3 + 0] = d.palette[index].red;
		rgb[i * 3 + 1] = d.palette[index].green;
		rgb[i * 3 + 2] = d.palette[index].blue;
	}
	// The block gets 6-bit values while rgb keeps the full 8 bits: 128 becomes (128 * 63 + 127) /
	// 255 = 32. Entries past the PNG's palette are left as the caller had them.
	for (std::size_t i = 0; i < d.palette.size(); i++) {
		block.palette[i * 3 + 0] = to_6bit(d.palette[i].red);
		block.palette[i * 3 + 1] = to_6bit(d.palette[i].green);
		block.palette[i * 3 + 2] = to_6bit(d.palette[i].blue);
	}
	return true;
}

} // namespace

std::vector<std::uint8_t> read_whole_file(const std::string &path)
{
	struct stat st;
	// stat comes before the open so that a directory gets its own message; on some systems opening
	// one as a stream succeeds.
	if (stat(path.c_str(), &st) != 0)
		throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	if (S_ISDIR(st.st_mode))
		throw FileError(path, "cannot read: is a directory");
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	// These iterators take raw bytes without skipping white space. The extra parentheses keep the
	// line from being parsed as a function declaration.
	std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
	                                std::istreambuf_iterator<char>());
	if (in.bad())
		throw FileError(path, "cannot read");
	return bytes;
}

std::string block_problem(const std::vector<std::uint8_t> &bytes)
{
	// The length test must come first, because the loop below indexes up to block_size.
	if (bytes.size() != block_size)
		return "is " + std::to_string(bytes.size()) + " bytes, a picture block is " +
		       std::to_string(block_size);
	for (std::size_t i = pixel_count; i < block_size; i++)
		if (bytes[i] > max_intensity) {
			// Three bytes make an entry. The byte 7 past the pixels is entry 7 / 3 = 2, and 7 % 3
			// = 1 names green. Only the first bad value is reported.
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
	// block_problem has confirmed the length, so the two copies fill both arrays exactly.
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
		// The comparison adds 1 for each pixel of index 0. The palette range below covers all 256
		// entries, used or not, in 6-bit units.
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
	// The vector and arrays are declared above this point, so a jump back skips none of their
	// destructors. Throwing from here, after the jump, keeps the exception from passing through
	// libpng's own C frames.
	if (!info || setjmp(state.jump)) {
		png_destroy_write_struct(&png, &info);
		throw FileError(path, std::string("cannot encode PNG: ") + state.message);
	}
	png_set_write_fn(png, &state, png_write_memory, png_flush_memory);
	png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
	png_write_info(png, info);
	// libpng's signature lacks const, but it copies each row into its own buffer and leaves the
	// block unchanged.
	png_write_image(png, const_cast<png_bytepp>(rows.data()));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	write_file_atomically(path, encoded);
}

// ScreenPng::other means the picture does not qualify, with no reason given; both outputs must
// then be ignored, as they may be partly filled. For ScreenPng::rgb, block is not touched.
ScreenPng read_screen_png(const std::vector<std::uint8_t> &bytes, Block &block,
                          std::vector<std::uint8_t> &rgb)
{
	// png_sig_cmp looks at 8 bytes, so shorter input has to be turned away first.
	if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
		return ScreenPng::other;
	PngState state;
	state.data = bytes.data();
	state.size = bytes.size();
	Decoded d;
	// The header first, so that only a picture of the screen's size is decoded here.
	if (!decode_png(state, d, true) || d.width != width || d.height != height)
		return ScreenPng::other;
	// The second pass uses a new libpng reader that expects the signature again, so reading
	// restarts at byte 0.
	state.pos = 0;
	if (!decode_png(state, d, false))
		return ScreenPng::other;
	if (d.indexed)
		return block_from_indexed(d, block, rgb) ? ScreenPng::indexed : ScreenPng::other;
	rgb.resize(pixel_count * 3);
	for (std::size_t i = 0; i < pixel_count; i++) {
		// A single pixel with alpha below 255, even 254, disqualifies the picture, because nothing
		// here blends it with a background.
		if (d.pixels[i * 4 + 3] != 255)
			return ScreenPng::other;
		std::copy_n(&d.pixels[i * 4], 3, &rgb[i * 3]);
	}
	return ScreenPng::rgb;
}

} // namespace picture
