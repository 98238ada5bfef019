// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG of exactly the screen's size, taken pixel for pixel.
#include "picture_screen.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>

#include "picture_levels.h"

namespace picture
{

namespace
{

// libpng reports through longjmp; the message is kept here for the FileError.
struct PngState {
	std::jmp_buf jump;
	char message[200] = "";
	const std::uint8_t *data = nullptr;
	std::size_t size = 0;
	std::size_t pos = 0;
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

bool block_from_indexed(const Decoded &d, Block &block, std::vector<std::uint8_t> &rgb)
{
	rgb.resize(VGA_MODE13_PIXELS * 3);
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++) {
		std::uint8_t index = d.pixels[i];
		if (index >= d.palette.size() || d.alpha[index] != 255)
			return false;
		block.pixels[i] = index;
		rgb[i * 3 + 0] = d.palette[index].red;
		rgb[i * 3 + 1] = d.palette[index].green;
		rgb[i * 3 + 2] = d.palette[index].blue;
	}
	for (std::size_t i = 0; i < d.palette.size(); i++) {
		block.palette[i * 3 + 0] = to_6bit(d.palette[i].red);
		block.palette[i * 3 + 1] = to_6bit(d.palette[i].green);
		block.palette[i * 3 + 2] = to_6bit(d.palette[i].blue);
	}
	return true;
}

} // namespace

ScreenPng read_screen_png(const std::vector<std::uint8_t> &bytes, Block &block,
                          std::vector<std::uint8_t> &rgb, std::string *damage)
{
	if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0)
		return ScreenPng::other;
	PngState state;
	state.data = bytes.data();
	state.size = bytes.size();
	Decoded d;
	auto failed = [&] {
		if (damage)
			*damage = state.message;
		return ScreenPng::other;
	};
	// The header first, so that only a picture of the screen's size is decoded here.
	if (!decode_png(state, d, true))
		return failed();
	if (d.width != screen_width || d.height != screen_height)
		return ScreenPng::other;
	state.pos = 0;
	if (!decode_png(state, d, false))
		return failed();
	if (d.indexed)
		return block_from_indexed(d, block, rgb) ? ScreenPng::indexed : ScreenPng::other;
	rgb.resize(VGA_MODE13_PIXELS * 3);
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++) {
		if (d.pixels[i * 4 + 3] != 255)
			return ScreenPng::other;
		std::copy_n(&d.pixels[i * 4], 3, &rgb[i * 3]);
	}
	return ScreenPng::rgb;
}

} // namespace picture
