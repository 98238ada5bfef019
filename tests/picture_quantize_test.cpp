// SPDX-License-Identifier: GPL-3.0-or-later
// The palette choice in process: exact pictures kept, the refinement against the remap never
// worse than where it starts, undithered mapping, and the same block from the same picture.
#include "picture_levels.h"
#include "picture_liq.h"
#include "picture_quantize.h"
#include "picture_refine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace
{

constexpr int W = picture::screen_width, H = picture::screen_height;

// A photograph-like fixture of many more than 256 colours: smooth ramps crossed by a
// ripple and a fixed grain, its right half the same as its left, so every colour is in two
// places at least.
std::vector<std::uint8_t> photo()
{
	constexpr int half = W / 2;
	std::vector<std::uint8_t> rgb(std::size_t(W) * H * 3);
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			int u = x % half;
			std::uint32_t hash = std::uint32_t(u * 7919 + y * 104729) * 2654435761u;
			int grain = int(hash >> 28 & 7) - 3;
			double ripple = 40 * std::sin(u / 23.0) * std::cos(y / 17.0);
			int v[3] = { u * 255 / (half - 1), y * 255 / (H - 1), int(128 + ripple) };
			for (int c = 0; c < 3; c++)
				rgb[(std::size_t(y) * W + x) * 3 + c] =
				    std::uint8_t(std::clamp(v[c] + grain, 0, 255));
		}
	return rgb;
}

TEST(Palette, PicturesThatFitStayExact)
{
	// `colours` 6-bit colours in stripes, each 8-bit component off its level by one.
	const struct {
		int colours;
		bool background;
	} cases[] = { { 2, false }, { 256, false }, { 255, true }, { 40, true } };
	for (const auto &t : cases) {
		std::vector<std::uint8_t> rgb(std::size_t(W) * H * 3);
		for (std::size_t i = 0; i < std::size_t(W) * H; i++) {
			int k = int(i % W) * t.colours / W;
			int v[3] = { k % 8 * 9, k / 8 % 8 * 9, k / 64 * 20 };
			for (int c = 0; c < 3; c++)
				rgb[i * 3 + c] = std::uint8_t(
				    std::min(255, dac_to_8bit(std::uint8_t(v[c])) + 1));
		}
		picture::Paletted p = picture::palette_picture(rgb, t.background, 0xffffff, true);
		EXPECT_FALSE(p.quantized) << t.colours;
		for (std::size_t i = 0; i < std::size_t(W) * H; i++)
			for (int c = 0; c < 3; c++)
				ASSERT_EQ(p.block.palette[p.block.pixels[i] * 3 + c],
				          picture::to_6bit(rgb[i * 3 + c]))
				    << t.colours << " colours, pixel " << i;
		if (t.background) {
			EXPECT_EQ(p.block.palette[0] + p.block.palette[1] + p.block.palette[2],
			          3 * 63);
		}
	}
}

// The refinement from libimagequant's own remap, its palette snapped to the DAC and its
// means taken, as the quantizing stage begins it.
TEST(Palette, RefiningNeverDoesWorseThanWhereItStarts)
{
	std::vector<std::uint8_t> rgb = photo(), rgba(std::size_t(W) * H * 4, 255);
	for (std::size_t i = 0; i < std::size_t(W) * H; i++)
		std::copy_n(&rgb[i * 3], 3, &rgba[i * 4]);
	for (bool dither : { true, false })
		for (int posterization : { 0, 2 }) {
			picture::LiqAttr attr(liq_attr_create());
			liq_set_min_posterization(attr.get(), posterization);
			picture::LiqImage image(
			    liq_image_create_rgba(attr.get(), rgba.data(), W, H, 0));
			liq_result *raw = nullptr;
			ASSERT_EQ(liq_image_quantize(image.get(), attr.get(), &raw), LIQ_OK);
			picture::LiqResult result(raw);
			liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
			picture::Block b;
			ASSERT_EQ(liq_write_remapped_image(result.get(), image.get(),
			                                   b.pixels.data(), b.pixels.size()),
			          LIQ_OK);
			const liq_palette *pal = liq_get_palette(result.get());
			for (unsigned e = 0; e < pal->count; e++) {
				b.palette[e * 3] = picture::to_6bit(pal->entries[e].r);
				b.palette[e * 3 + 1] = picture::to_6bit(pal->entries[e].g);
				b.palette[e * 3 + 2] = picture::to_6bit(pal->entries[e].b);
			}
			double snapped = picture::shown_psnr(b, rgb);
			picture::snap_to_means(b, rgb, -1);
			double start = picture::shown_psnr(b, rgb);
			EXPECT_GE(start, snapped);
			picture::refine_against_remap(b, rgb, attr.get(), image.get(), dither, -1);
			double refined = picture::shown_psnr(b, rgb);
			// Never worse, and on this picture a gain: a mapping gone wrong would leave
			// the start as the best.
			EXPECT_GE(refined, start + 0.05)
			    << "dither " << dither << ", posterization " << posterization;
			EXPECT_LE(*std::max_element(b.palette.begin(), b.palette.end()), 63);
		}
}

TEST(Palette, UnditheredGivesEachColourOneIndexAndDitheredDoesNot)
{
	std::vector<std::uint8_t> rgb = photo();
	for (bool dither : { false, true }) {
		picture::Paletted p = picture::palette_picture(rgb, false, 0, dither);
		ASSERT_TRUE(p.quantized);
		std::map<std::uint32_t, std::uint8_t> index_of;
		int split = 0;
		for (std::size_t i = 0; i < std::size_t(W) * H; i++) {
			std::uint32_t key = rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
			auto [at, added] = index_of.emplace(key, p.block.pixels[i]);
			split += !added && at->second != p.block.pixels[i];
		}
		if (dither)
			EXPECT_GT(split, 0);
		else
			EXPECT_EQ(split, 0);
		EXPECT_GT(picture::shown_psnr(p.block, rgb), 30) << "dither " << dither;
	}
}

TEST(Palette, SamePictureGivesTheSameBlock)
{
	std::vector<std::uint8_t> rgb = photo();
	for (bool background : { false, true }) {
		picture::Paletted a = picture::palette_picture(rgb, background, 0x102030, true);
		picture::Paletted b = picture::palette_picture(rgb, background, 0x102030, true);
		EXPECT_TRUE(a.block.pixels == b.block.pixels && a.block.palette == b.block.palette);
		// The background keeps entry 0 through the refinement.
		std::uint8_t bg[3] = { picture::to_6bit(0x10), picture::to_6bit(0x20),
			               picture::to_6bit(0x30) };
		EXPECT_EQ(std::equal(bg, bg + 3, a.block.palette.begin()), background);
	}
}

} // namespace
