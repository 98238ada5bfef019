// SPDX-License-Identifier: GPL-3.0-or-later
// Tells what one frame shows: black, one fade step of the picture, a torn frame, or else.
#include "classify.h"

#include <cstring>
#include <unordered_map>

namespace judge
{

// Works out which fade states could have produced a frame. The frame is first reduced to the
// picture's size; then each row's colours are compared with the model's palettes, giving the set
// of states that row allows. Intersecting the sets of all rows decides between one state and a
// torn frame, and the describe functions turn the result into words. When this reduction returns
// false, the output frame may already be partly overwritten.
bool reduce_to_picture(const Frame &frame, Frame &out)
{
	const int w = picture::screen_width, h = picture::screen_height;
	if (frame.width % w || frame.height % h || frame.width == 0 || frame.height == 0)
		return false;
	const int sx = frame.width / w, sy = frame.height / h;
	out.width = w;
	out.height = h;
	out.bits = frame.bits;
	out.source = frame.source;
	out.rgb.resize(static_cast<std::size_t>(w) * h * 3);
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			// The top left pixel of each block stands for it, and the others must equal it
			// exactly. At 640x400 a block is 2x2, at 320x400 it is 1x2.
			const std::uint8_t *first = frame.pixel(x * sx, y * sy);
			for (int dy = 0; dy < sy; dy++)
				for (int dx = 0; dx < sx; dx++)
					if (std::memcmp(frame.pixel(x * sx + dx, y * sy + dy),
					                first, 3) != 0)
						return false;
			std::memcpy(out.pixel(x, y), first, 3);
		}
	}
	return true;
}

Classifier::Classifier(const FadeModel &model) : model_(model) {}

bool Classifier::same(int channel_bits, int shown, int value)
{
	// The finer side loses its low bits. An 8-bit 255 becomes 63 and matches only the value 63; a
	// 5-bit 31 matches both 62 and 63, which is why one frame can fit several states.
	if (channel_bits >= 6) {
		return shown >> (channel_bits - 6) == value;
	}
	return shown == value >> (6 - channel_bits);
}

StateSet Classifier::states_for(int index, const std::uint8_t *shown,
                                const std::array<int, 3> &bits)
{
	StateSet s;
	for (int st = 0; st < state_count; st++) {
		const std::uint8_t *c = model_.colour(st, index);
		if (same(bits[0], shown[0], c[0]) && same(bits[1], shown[1], c[1]) &&
		    same(bits[2], shown[2], c[2]))
			s.set(st);
	}
	return s;
}

Look Classifier::classify(const Frame &frame)
{
	Look look;
	look.bits = frame.bits;
	bool black = true;
	// Black is tested on the full frame before any reduction, so it is recognised at sizes the
	// picture cannot have.
	for (std::size_t i = 0; i < frame.rgb.size() && black; i++) {
		int bits = frame.bits[i % 3];
		black = same(bits, frame.rgb[i], 0);
	}

	if (!reduce_to_picture(frame, reduced_)) {
		look.kind = black ? Kind::black : Kind::other;
		return look;
	}
	look.picture_size = true;

	const picture::Block &block = model_.block();
	constexpr std::uint32_t none = 0xffffffff;
	// A match depends on the palette index, the colour and the frame's precision. The key holds
	// the first two, index in the top byte; the precision is fixed within one frame, so the cache
	// must not outlive this call.
	std::unordered_map<std::uint32_t, StateSet> cache;
	std::vector<StateSet> rows(picture::screen_height);
	std::uint32_t first_colour = none;
	bool several_colours = false;
	for (int y = 0; y < picture::screen_height; y++) {
		std::array<std::uint32_t, VGA_DAC_ENTRIES> colour;
		colour.fill(none);
		for (int x = 0; x < picture::screen_width; x++) {
			const std::uint8_t *p = reduced_.pixel(x, y);
			std::uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
			std::uint8_t i = block.pixels[y * picture::screen_width + x];
			if (colour[i] == none)
				colour[i] = c;
			else if (colour[i] != c) {
				look.kind =
				    Kind::other; // one index in two colours: not the picture
				return look;
			}
			if (first_colour == none)
				first_colour = c;
			else if (c != first_colour)
				several_colours = true;
		}
		StateSet row;
		// Starts with every state allowed; each index present in the row can only remove some.
		// Indices absent from the row say nothing and are skipped.
		row.set();
		for (int i : model_.used()) {
			if (colour[i] == none)
				continue;
			std::uint32_t key = static_cast<std::uint32_t>(i) << 24 | colour[i];
			auto it = cache.find(key);
			if (it == cache.end()) {
				std::uint8_t shown[3] = { static_cast<std::uint8_t>(colour[i] >>
					                                            16),
					                  static_cast<std::uint8_t>(colour[i] >> 8),
					                  static_cast<std::uint8_t>(colour[i]) };
				it = cache.emplace(key, states_for(i, shown, reduced_.bits)).first;
			}
			row &= it->second;
		}
		rows[y] = row;
	}

	StateSet all;
	all.set();
	bool every_row_matches = true;
	for (const StateSet &r : rows) {
		all &= r;
		every_row_matches = every_row_matches && r.any();
	}
	if (all.any()) {
		look.kind = black ? Kind::black : Kind::picture;
		look.states = all;
		return look;
	}
	// A palette change between rows leaves each row with some state. A row with none rules out
	// tearing, so the frame is foreign, or other if it is of a single colour.
	if (!every_row_matches) {
		look.kind = several_colours ? Kind::foreign : Kind::other;
		return look;
	}
	// Fewest bands of rows that each agree on a state: where the palette changed mid-frame.
	look.kind = Kind::torn;
	// Each band is extended until no state is common to its rows, which gives the fewest bands. If
	// rows 0-99 allow only step 12 and rows 100-199 only step 13, the result is two bands. No
	// row's set is empty here, so each new band starts with at least one state.
	Band band{ 0, 0, rows[0] };
	for (int y = 1; y < picture::screen_height; y++) {
		if ((band.states & rows[y]).any()) {
			band.states &= rows[y];
			band.last_row = y;
		} else {
			look.bands.push_back(band);
			band = Band{ y, y, rows[y] };
		}
	}
	look.bands.push_back(band);
	return look;
}

std::string describe(const StateSet &s)
{
	if (s.none())
		return "no fade step";
	// The order of these tests matters: a set that also holds other steps is named after black
	// first, then after the full picture.
	if (s[in_state(0)])
		return "black";
	if (s[in_state(FADE_STEPS)])
		return "the full picture";
	// Components only rise during the fade in and only fall during the fade out, so the steps a
	// frame matches are consecutive and the lowest and highest describe them all.
	std::string in, out;
	int lo = -1, hi = -1;
	for (int k = 1; k <= FADE_STEPS; k++) {
		if (s[in_state(k)]) {
			if (lo < 0)
				lo = k;
			hi = k;
		}
	}
	if (lo > 0)
		in = lo == hi ? "fade in step " + std::to_string(lo)
		              : "fade in steps " + std::to_string(lo) + "-" + std::to_string(hi);
	lo = hi = -1;
	for (int j = 0; j <= FADE_STEPS; j++) {
		if (s[out_state(j)]) {
			if (lo < 0)
				lo = j;
			hi = j;
		}
	}
	if (lo >= 0)
		out = lo == hi ? "fade out step " + std::to_string(lo)
		               : "fade out steps " + std::to_string(lo) + "-" + std::to_string(hi);
	if (!in.empty() && !out.empty())
		return in + " (or " + out + ")";
	return in.empty() ? out : in;
}

std::string describe(const Look &look)
{
	switch (look.kind) {
	case Kind::black:
		return "black";
	case Kind::picture:
		return describe(look.states);
	case Kind::foreign:
		return "the picture with a palette that is no fade step";
	case Kind::other:
		return "not black and not a fade step";
	case Kind::torn: {
		std::string s = "torn:";
		for (std::size_t b = 0; b < look.bands.size(); b++) {
			const Band &band = look.bands[b];
			s += (b ? ", rows " : " rows ") + std::to_string(band.first_row) + "-" +
			     std::to_string(band.last_row) + " " + describe(band.states);
		}
		return s;
	}
	}
	return "";
}

} // namespace judge
