// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_refine.h"

#include "picture_levels.h"
#include "picture_liq.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace picture
{

namespace
{

// Enough for the palette to settle: more rounds give the same error.
constexpr int rounds = 6;

std::uint64_t squared_error(const Block &block, const std::vector<std::uint8_t> &rgb)
{
	std::uint64_t sum = 0;
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		for (int c = 0; c < 3; c++) {
			int d =
			    dac_to_8bit(block.palette[block.pixels[i] * 3 + c]) - rgb[i * 3 + c];
			sum += std::uint64_t(d * d);
		}
	return sum;
}

std::uint32_t key_of(const liq_color &c)
{
	return std::uint32_t(to_6bit(c.r)) << 12 | std::uint32_t(to_6bit(c.g)) << 6 | to_6bit(c.b);
}

// The pixels mapped anew to the palette's distinct colours, none of them moved: a palette
// made of fixed colours alone is the library's own remap with nothing quantized. False when
// the library refuses it, as for a single colour.
bool remap_fixed(Block &block, liq_attr *attr, liq_image *image, bool dither)
{
	std::vector<liq_histogram_entry> colours;
	std::vector<std::uint32_t> keys;
	std::vector<std::uint8_t> entry_of;
	for (int e = 0; e < 256; e++) {
		const std::uint8_t *p = &block.palette[e * 3];
		liq_color c{ dac_to_8bit(p[0]), dac_to_8bit(p[1]), dac_to_8bit(p[2]), 255 };
		std::uint32_t key = key_of(c);
		bool seen = false;
		for (std::uint32_t k : keys)
			seen = seen || k == key;
		if (seen)
			continue;
		colours.push_back(liq_histogram_entry{ c, 1 });
		keys.push_back(key);
		entry_of.push_back(std::uint8_t(e));
	}
	int n = int(colours.size());
	// Every colour fixed and the palette no larger: the colours seen are each one of them.
	if (liq_set_max_colors(attr, n) != LIQ_OK)
		return false;
	LiqHistogram hist(liq_histogram_create(attr));
	if (!hist || liq_histogram_add_colors(hist.get(), attr, colours.data(), n, 0) != LIQ_OK)
		return false;
	for (const liq_histogram_entry &c : colours)
		if (liq_histogram_add_fixed_color(hist.get(), c.color, 0) != LIQ_OK)
			return false;
	liq_result *raw = nullptr;
	if (liq_histogram_quantize(hist.get(), attr, &raw) != LIQ_OK)
		return false;
	LiqResult result(raw);
	liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
	std::array<std::uint8_t, VGA_MODE13_PIXELS> pixels;
	if (liq_write_remapped_image(result.get(), image, pixels.data(), pixels.size()) != LIQ_OK)
		return false;
	// The library orders its palette its own way; each of its entries back to ours.
	const liq_palette *pal = liq_get_palette(result.get());
	std::array<std::uint8_t, 256> to_entry{};
	for (unsigned i = 0; i < pal->count; i++) {
		std::uint32_t key = key_of(pal->entries[i]);
		int found = -1;
		for (int j = 0; j < n && found < 0; j++)
			if (keys[j] == key)
				found = j;
		if (found < 0)
			return false;
		to_entry[i] = entry_of[found];
	}
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		block.pixels[i] = to_entry[pixels[i]];
	return true;
}

std::uint8_t nearest_level(double mean)
{
	int best = 0;
	for (int v = 1; v <= max_intensity; v++)
		if (std::fabs(dac_to_8bit(std::uint8_t(v)) - mean) <
		    std::fabs(dac_to_8bit(std::uint8_t(best)) - mean))
			best = v;
	return std::uint8_t(best);
}

// Sums of an entry's pixels: how many, each component and its square.
struct Spread {
	double count = 0;
	std::array<double, 3> sum{}, squares{};

	void add(const std::uint8_t *px)
	{
		count++;
		for (int c = 0; c < 3; c++) {
			sum[c] += px[c];
			squares[c] += double(px[c]) * px[c];
		}
	}
	double error(int c) const
	{
		return count ? squares[c] - sum[c] * sum[c] / count : 0;
	}
};

// Entries that show no pixel, or a colour an earlier entry has (its pixels moved there), each
// take from the entry and component of most squared error the pixels above that component's
// mean; both move to their pixels' means. Only the next mapping can tell whether that helps.
// False when no entry was free.
bool reseed(Block &block, const std::vector<std::uint8_t> &rgb, int keep_entry)
{
	std::array<int, 256> same{};
	for (int e = 0; e < 256; e++) {
		same[e] = e;
		const std::uint8_t *colour = block.palette.data() + e * 3;
		for (int f = 0; f < e && same[e] == e; f++)
			if (std::equal(colour, colour + 3, block.palette.data() + f * 3))
				same[e] = f;
	}
	std::array<Spread, 256> spread{};
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++) {
		std::uint8_t &p = block.pixels[i];
		p = std::uint8_t(same[p]);
		spread[p].add(&rgb[i * 3]);
	}
	bool changed = false;
	for (int free = 0; free < 256; free++) {
		if (spread[free].count || free == keep_entry)
			continue;
		int widest = -1, component = 0;
		double most = 0;
		for (int e = 0; e < 256; e++)
			for (int c = 0; c < 3; c++)
				if (spread[e].count > 1 && spread[e].error(c) > most) {
					most = spread[e].error(c);
					widest = e;
					component = c;
				}
		if (widest < 0)
			break;
		double cut = spread[widest].sum[component] / spread[widest].count;
		Spread lower, upper;
		for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
			if (block.pixels[i] == widest) {
				if (rgb[i * 3 + component] > cut) {
					block.pixels[i] = std::uint8_t(free);
					upper.add(&rgb[i * 3]);
				} else {
					lower.add(&rgb[i * 3]);
				}
			}
		spread[widest] = lower;
		spread[free] = upper;
		for (int c = 0; c < 3; c++) {
			block.palette[free * 3 + c] = nearest_level(upper.sum[c] / upper.count);
			if (widest != keep_entry)
				block.palette[widest * 3 + c] =
				    nearest_level(lower.sum[c] / lower.count);
		}
		changed = true;
	}
	return changed;
}

} // namespace

void snap_to_means(Block &block, const std::vector<std::uint8_t> &rgb, int keep_entry)
{
	std::array<std::array<double, 3>, 256> sum{};
	std::array<double, 256> count{};
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++) {
		std::uint8_t p = block.pixels[i];
		count[p]++;
		for (int c = 0; c < 3; c++)
			sum[p][c] += rgb[i * 3 + c];
	}
	for (int e = 0; e < 256; e++) {
		if (count[e] == 0 || e == keep_entry)
			continue;
		for (int c = 0; c < 3; c++)
			block.palette[e * 3 + c] = nearest_level(sum[e][c] / count[e]);
	}
}

void refine_against_remap(Block &block, const std::vector<std::uint8_t> &rgb, liq_attr *attr,
                          liq_image *image, bool dither, int keep_entry)
{
	Block best = block;
	std::uint64_t best_error = squared_error(block, rgb);
	for (int r = 0; r < rounds; r++) {
		DacArray before = block.palette;
		if (!remap_fixed(block, attr, image, dither))
			break;
		snap_to_means(block, rgb, keep_entry);
		std::uint64_t error = squared_error(block, rgb);
		if (error < best_error) {
			best = block;
			best_error = error;
		}
		// Settled: the next round would map the pixels just the same.
		if (!reseed(block, rgb, keep_entry) && block.palette == before)
			break;
	}
	block = best;
}

} // namespace picture
