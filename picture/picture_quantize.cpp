// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_quantize.h"

#include "picture_levels.h"
#include "picture_liq.h"
#include "picture_refine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace picture
{

namespace
{

constexpr int levels = max_intensity + 1;
constexpr std::uint32_t colour_count = levels * levels * levels; // every 6-bit RGB

// A 6-bit colour packed red, green, blue in 18 bits.
std::uint32_t key6(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
	// Pure red, 255,0,0, gives 63 << 12 = 258048. Colours that round to the same levels share a
	// key and so count as one colour.
	return std::uint32_t(to_6bit(r)) << 12 | std::uint32_t(to_6bit(g)) << 6 | to_6bit(b);
}

// Weighted in thousandths to stay in integers; the result is used only to compare entries, so it
// is never divided back.
std::uint32_t brightness(const std::uint8_t *entry)
{
	return 299u * entry[0] + 587u * entry[1] + 114u * entry[2];
}

void set_entry(Block &block, int index, std::uint32_t key)
{
	block.palette[index * 3 + 0] = static_cast<std::uint8_t>(key >> 12);
	block.palette[index * 3 + 1] = static_cast<std::uint8_t>(key >> 6 & max_intensity);
	block.palette[index * 3 + 2] = static_cast<std::uint8_t>(key & max_intensity);
}

// Exchanges two palette entries and renumbers the pixels to match, so the picture looks the same
// afterwards.
void swap_entries(Block &block, int a, int b)
{
	if (a == b)
		return;
	for (int c = 0; c < 3; c++)
		std::swap(block.palette[a * 3 + c], block.palette[b * 3 + c]);
	// Both directions are settled in one pass: done one after the other, the second would turn the
	// first's pixels back.
	for (std::uint8_t &p : block.pixels)
		p = p == a ? std::uint8_t(b) : p == b ? std::uint8_t(a) : p;
}

// Swaps the darkest entry in use to 0, the lowest index among equals.
void darkest_first(Block &block)
{
	std::array<bool, 256> used{};
	for (std::uint8_t p : block.pixels)
		used[p] = true;
	int darkest = -1;
	for (int i = 0; i < 256; i++)
		if (used[i] && (darkest < 0 || brightness(&block.palette[i * 3]) <
		                                   brightness(&block.palette[darkest * 3])))
			darkest = i;
	swap_entries(block, 0, darkest);
}

// Gives each present colour its own entry, with no dithering or mapping error. It needs at most
// 256 colours, the background among them, since an index is one byte.
Paletted exact(const std::vector<std::uint8_t> &rgb, const std::vector<bool> &present,
               bool has_background, std::uint32_t bg_key)
{
	Paletted out;
	std::vector<std::uint8_t> index_of(colour_count);
	int n = 0;
	// Sorted by value, so the same picture always gets the same palette.
	if (has_background)
		index_of[bg_key] = std::uint8_t(n++);
	// The background already holds index 0 and is skipped here, or it would get a second entry.
	// With it and two other colours, the others take 1 and 2 in key order.
	for (std::uint32_t k = 0; k < colour_count; k++)
		if (present[k] && !(has_background && k == bg_key)) {
			set_entry(out.block, n, k);
			index_of[k] = std::uint8_t(n++);
		}
	if (has_background)
		set_entry(out.block, 0, bg_key);
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		out.block.pixels[i] = index_of[key6(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2])];
	if (!has_background)
		darkest_first(out.block);
	return out;
}

// Where the quantizer starts, its colours kept to 8 - `posterization` bits.
struct Start {
	int posterization;
	int speed;
};

// Two bits dropped, the colours are chosen among the DAC's own 6-bit levels, each shown as
// (v << 2) | (v >> 4), the very value the quantizer rounds them to; in full 8 bits at its
// slowest, several colours may round to one level, but the refinement mostly does better
// from there. Each picture takes whichever comes out better.
constexpr Start starts[] = { { 2, 4 }, { 0, 1 } };

// One whole attempt from one start: quantize, map the pixels, round the palette to 6 bits, bring
// the background to entry 0, then refine. The caller compares the attempts.
Block quantize_from(const std::vector<std::uint8_t> &rgb, const std::vector<std::uint8_t> &rgba,
                    bool has_background, std::uint32_t bg_key, bool dither, Start start)
{
	LiqAttr attr(liq_attr_create());
	if (!attr)
		throw std::runtime_error("cannot start the quantizer");
	liq_set_max_colors(attr.get(), 256);
	liq_set_min_posterization(attr.get(), start.posterization);
	liq_set_speed(attr.get(), start.speed);
	// The image refers to the caller's rgba rather than copying it, so that buffer has to outlive
	// every use of the image, the refinement's included.
	LiqImage image(
	    liq_image_create_rgba(attr.get(), rgba.data(), screen_width, screen_height, 0));
	if (!image)
		throw std::runtime_error("cannot hand the picture to the quantizer");
	Block bg_entry;
	set_entry(bg_entry, 0, bg_key);
	// The background is given as the DAC shows it, not as the user wrote it, so that the
	// quantizer's colour rounds back to bg_key below.
	if (has_background)
		liq_image_add_fixed_color(image.get(),
		                          liq_color{ dac_to_8bit(bg_entry.palette[0]),
		                                     dac_to_8bit(bg_entry.palette[1]),
		                                     dac_to_8bit(bg_entry.palette[2]), 255 });
	liq_result *raw = nullptr;
	if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK)
		throw std::runtime_error("the quantizer failed");
	LiqResult result(raw);
	liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
	Block out;
	if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(),
	                             out.pixels.size()) != LIQ_OK)
		throw std::runtime_error("the quantizer failed to map the pixels");
	// Read after the remapping, because libimagequant may still adjust the palette while it maps
	// the pixels.
	const liq_palette *pal = liq_get_palette(result.get());
	int bg_index = -1;
	for (unsigned i = 0; i < pal->count; i++) {
		const liq_color &c = pal->entries[i];
		std::uint32_t k = key6(c.r, c.g, c.b);
		set_entry(out, int(i), k);
		if (has_background && bg_index < 0 && k == bg_key)
			bg_index = int(i);
	}
	if (has_background) {
		// A fixed colour stays in the palette; should it not, its nearest entry becomes it.
		if (bg_index < 0) {
			// Nearness is the difference in weighted brightness alone, and the lowest index wins a
			// tie.
			bg_index = 0;
			for (unsigned i = 1; i < pal->count; i++)
				if (std::abs(int(brightness(&out.palette[i * 3])) -
				             int(brightness(bg_entry.palette.data()))) <
				    std::abs(int(brightness(&out.palette[bg_index * 3])) -
				             int(brightness(bg_entry.palette.data()))))
					bg_index = int(i);
			set_entry(out, bg_index, bg_key);
		}
		swap_entries(out, 0, bg_index);
	}
	// Set only after the swap, as it names the background by its final index; -1 says that no
	// entry is the background.
	int keep_entry = has_background ? 0 : -1;
	snap_to_means(out, rgb, keep_entry);
	refine_against_remap(out, rgb, attr.get(), image.get(), dither, keep_entry);
	return out;
}

Paletted quantize(const std::vector<std::uint8_t> &rgb, bool has_background, std::uint32_t bg_key,
                  bool dither)
{
	// Filled with 255 first, so the fourth byte each copy leaves alone is an opaque alpha.
	std::vector<std::uint8_t> rgba(VGA_MODE13_PIXELS * 4, 255);
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
	Paletted out;
	// Below any PSNR possible here, as the mean square error is at most 255 squared and the result
	// at least 0 dB: the first start is always taken, and a later one must be strictly better.
	double best = -1;
	for (Start start : starts) {
		Block b = quantize_from(rgb, rgba, has_background, bg_key, dither, start);
		double psnr = shown_psnr(b, rgb);
		if (psnr > best) {
			out.block = b;
			best = psnr;
		}
	}
	// Reordering moves pixels and entries together, so it can wait until the choice is made
	// without changing the PSNR.
	if (!has_background)
		darkest_first(out.block);
	out.quantized = true;
	return out;
}

} // namespace

Paletted palette_picture(const std::vector<std::uint8_t> &rgb, bool has_background,
                         std::uint32_t background, bool dither)
{
	std::uint32_t bg_key =
	    key6(background >> 16 & 0xff, background >> 8 & 0xff, background & 0xff);
	std::vector<bool> present(colour_count);
	int n = 0;
	// Counted before any pixel, so a picture with a background has 255 entries left for its other
	// colours.
	if (has_background) {
		present[bg_key] = true;
		n++;
	}
	// Stops at the 257th colour. The table is then incomplete, but only exact() reads it, and that
	// is called only when the scan reached the end.
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS && n <= 256; i++) {
		std::uint32_t k = key6(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
		if (!present[k]) {
			present[k] = true;
			n++;
		}
	}
	return n <= 256 ? exact(rgb, present, has_background, bg_key)
	                : quantize(rgb, has_background, bg_key, dither);
}

// Measured against the 8-bit source, so even an exact palette can score below infinity, from the
// rounding to 6 bits.
double shown_psnr(const Block &block, const std::vector<std::uint8_t> &rgb)
{
	double squares = 0;
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		for (int c = 0; c < 3; c++) {
			double d = double(dac_to_8bit(block.palette[block.pixels[i] * 3 + c])) -
			           rgb[i * 3 + c];
			squares += d * d;
		}
	double mse = squares / (VGA_MODE13_PIXELS * 3);
	// Equal pictures would divide by zero. An error of 1 in every component gives a mean square of
	// 1 and about 48.13 dB.
	return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace picture
