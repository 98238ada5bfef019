// SPDX-License-Identifier: GPL-3.0-or-later
// Draws SPLASH's built-in picture, a night lake under the word SPLASH, as a picture block.
// No clock or seed from outside, and libm's sin is the same on every Debian machine we build on,
// so the output is the same byte for byte.
#include "picture_export.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pcdefs.h"
#include "picture.h"

namespace
{

using picture::screen_height;
using picture::screen_width;

// Paints a fixed 320x200 scene layer by layer on one canvas of palette indices, then turns it into
// a block with its palette, checks the block and writes it. The order of the layers matters: the
// reflection copies what is already drawn, the ripples fill only black pixels, and the shore comes
// last because it counts the black that is left. Stars and water draw from one shared random
// generator, so an extra or missing draw in one changes everything random after it.
constexpr int target_background = 43600;
// Nothing steers the drawing toward this number; check() only compares it. It is five greys
// (black, three star tones, white) plus the 20 entries from 32 to 51, so each of them has to
// survive in at least one pixel.
constexpr int target_colours = 25;
constexpr int horizon = 120; // first row of water
constexpr double pi = 3.14159265358979323846;

// Palette indices: the grey ramp below 32 is fixed, the rest is ours.
enum : std::uint8_t {
	BLACK = 0,
	STAR_DIM = 10,
	STAR_MID = 18,
	STAR_BRIGHT = 24,
	WHITE = 31,
	MOON_LIT = 32,
	MOON,
	MOON_SHADE,
	HILL_FAR,
	HILL_NEAR,
	LETTER_TOP, // six bands, light to deep
	// The six letter bands take 37 to 42 and LETTER_SHADOW follows at 43. The drawing code adds a
	// band number to LETTER_TOP, so the bands must stay contiguous.
	LETTER_BOTTOM = LETTER_TOP + 5,
	LETTER_SHADOW,
	REFLECT_LIGHT,
	REFLECT_MID,
	REFLECT_DEEP,
	REFLECT_HILL_FAR,
	REFLECT_HILL_NEAR,
	GLITTER,
	RIPPLE,
	SHORE,
};

struct Rgb {
	std::uint8_t index, r, g, b;
};

// 6-bit intensities.
const Rgb colours[] = {
	{ MOON_LIT, 63, 61, 50 },
	{ MOON, 55, 52, 38 },
	{ MOON_SHADE, 42, 39, 29 },
	{ HILL_FAR, 13, 11, 27 },
	{ HILL_NEAR, 7, 6, 17 },
	{ LETTER_TOP + 0, 44, 63, 63 },
	{ LETTER_TOP + 1, 28, 58, 63 },
	{ LETTER_TOP + 2, 16, 50, 62 },
	{ LETTER_TOP + 3, 8, 40, 60 },
	{ LETTER_TOP + 4, 4, 30, 56 },
	{ LETTER_TOP + 5, 2, 21, 50 },
	{ LETTER_SHADOW, 4, 6, 20 },
	{ REFLECT_LIGHT, 10, 30, 40 },
	{ REFLECT_MID, 5, 20, 33 },
	{ REFLECT_DEEP, 3, 12, 25 },
	{ REFLECT_HILL_FAR, 8, 7, 20 },
	{ REFLECT_HILL_NEAR, 4, 4, 11 },
	{ GLITTER, 38, 36, 26 },
	{ RIPPLE, 4, 9, 19 },
	{ SHORE, 7, 12, 10 },
};

// A fixed generator of our own, so the picture never depends on a library's sequence.
struct Random {
	// Must not be zero: the shifts and xors below turn zero into zero again, and every draw would
	// then be the same.
	std::uint32_t state = 0x5eed1234u;
	std::uint32_t next()
	{
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	}
	// Gives 0 to n - 1 and advances the state once a call. n must be positive, since zero would
	// divide by zero.
	int below(int n)
	{
		return static_cast<int>(next() % static_cast<std::uint32_t>(n));
	}
};

// Pixels lie row by row, and the zeros they start with are BLACK, so a new canvas is already the
// night sky.
struct Canvas {
	std::array<std::uint8_t, VGA_MODE13_PIXELS> pixels{};

	bool inside(int x, int y) const
	{
		return x >= 0 && x < screen_width && y >= 0 && y < screen_height;
	}
	// Outside the frame everything reads as black and set() drops the write, so the drawing code
	// can run over an edge without clipping first.
	std::uint8_t get(int x, int y) const
	{
		return inside(x, y) ? pixels[y * screen_width + x] : std::uint8_t(BLACK);
	}
	void set(int x, int y, std::uint8_t c)
	{
		if (inside(x, y))
			pixels[y * screen_width + x] = c;
	}
	int count(std::uint8_t c) const
	{
		return static_cast<int>(std::count(pixels.begin(), pixels.end(), c));
	}
};

struct Point {
	double u, v;
};
using Stroke = std::vector<Point>;
using Glyph = std::vector<Stroke>;

// Points along an ellipse in the glyph's unit box, angles in degrees, y pointing down.
Stroke arc(double cu, double cv, double ru, double rv, double from, double to, Stroke s = {})
{
	// The loop includes both ends, so an arc adds 25 points. They are appended to `s`, and a
	// straight line therefore joins the last point already there to the start of the arc.
	const int steps = 24;
	for (int i = 0; i <= steps; i++) {
		double a = (from + (to - from) * i / steps) * pi / 180.0;
		// The sine is subtracted because v grows downward: at 90 degrees the point is cv - rv, the
		// top of the ellipse.
		s.push_back({ cu + ru * std::cos(a), cv - rv * std::sin(a) });
	}
	return s;
}

// Stroke centre lines in a unit box; the pen's radius is added around them.
Glyph glyph(char c)
{
	switch (c) {
	case 'S': {
		// The upper arc runs over the top and left to 270 degrees, which is (0.5, 0.5). The lower
		// arc starts at 90 degrees, the same point, and turns the other way, so both halves form
		// one unbroken stroke.
		Stroke s = arc(0.5, 0.25, 0.5, 0.25, 35, 270);
		s = arc(0.5, 0.75, 0.5, 0.25, 90, -145, s);
		return { s };
	}
	case 'P':
		return { { { 0, 1 }, { 0, 0 } },
			 arc(0.52, 0.27, 0.48, 0.27, 90, -90, { { 0, 0 } }),
			 { { 0.52, 0.54 }, { 0, 0.54 } } };
	case 'L':
		return { { { 0, 0 }, { 0, 1 }, { 0.95, 1 } } };
	case 'A':
		return { { { 0, 1 }, { 0.5, 0 }, { 1, 1 } }, { { 0.2, 0.68 }, { 0.8, 0.68 } } };
	case 'H':
		return { { { 0, 0 }, { 0, 1 } },
			 { { 1, 0 }, { 1, 1 } },
			 { { 0, 0.5 }, { 1, 0.5 } } };
	}
	// A letter with no strokes here leaves its cell blank; the later letters keep their places, as
	// these follow from the index in the word.
	return {};
}

// Projects the point on the line and clamps to the segment's ends, which gives strokes round caps.
// For (5,3) and the segment (0,0)-(4,0), t is 20/16, clamped to 1, and the distance is hypot(1,3),
// about 3.16. A segment of no length counts as a point.
double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
	double dx = bx - ax, dy = by - ay;
	double len2 = dx * dx + dy * dy;
	double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
	t = std::clamp(t, 0.0, 1.0);
	return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Which pixels the word covers.
std::vector<bool> lettering_mask(const char *word, int x0, int y0, int w, int h, int gap,
                                 double pen)
{
	std::vector<bool> mask(VGA_MODE13_PIXELS);
	for (int i = 0; word[i]; i++) {
		int left = x0 + i * (w + gap);
		// The box shrinks by the pen's radius on each side so that thick strokes stay in their
		// cell: 36 by 50 with a pen of 4.4 leaves 27.2 by 41.2 for the centre lines.
		double sx = w - 2 * pen, sy = h - 2 * pen;
		for (const Stroke &stroke : glyph(word[i]))
			for (std::size_t k = 0; k + 1 < stroke.size(); k++) {
				double ax = left + pen + stroke[k].u * sx;
				double ay = y0 + pen + stroke[k].v * sy;
				double bx = left + pen + stroke[k + 1].u * sx;
				double by = y0 + pen + stroke[k + 1].v * sy;
				// The box around the segment only saves work; the distance test decides. The extra
				// pixel on each side makes up for the cast cutting off fractions.
				int lo_x = static_cast<int>(std::min(ax, bx) - pen) - 1;
				int hi_x = static_cast<int>(std::max(ax, bx) + pen) + 1;
				int lo_y = static_cast<int>(std::min(ay, by) - pen) - 1;
				int hi_y = static_cast<int>(std::max(ay, by) + pen) + 1;
				// The mask is written without a bounds check, so the loops must be clipped to the
				// screen here.
				for (int y = std::max(lo_y, 0);
				     y <= std::min(hi_y, screen_height - 1); y++)
					for (int x = std::max(lo_x, 0);
					     x <= std::min(hi_x, screen_width - 1); x++)
						if (segment_distance(x + 0.5, y + 0.5, ax, ay, bx,
						                     by) <= pen)
							mask[y * screen_width + x] = true;
			}
	}
	return mask;
}

void draw_stars(Canvas &c, Random &rnd)
{
	for (int i = 0; i < 110; i++) {
		// Commas between declarations keep their order, so x is always drawn before y. Rows go
		// from 0 to 107.
		int x = rnd.below(screen_width), y = rnd.below(horizon - 12);
		// Of the 16 values, 8 give a dim star, 5 a middling one, 2 a bright one and 1 a white one
		// with rays. The draw happens for every star, so each uses exactly three numbers.
		int kind = rnd.below(16);
		if (kind < 8) {
			c.set(x, y, STAR_DIM);
		} else if (kind < 13) {
			c.set(x, y, STAR_MID);
		} else if (kind < 15) {
			c.set(x, y, STAR_BRIGHT);
		} else {
			// A bright star gets short rays.
			c.set(x, y, WHITE);
			c.set(x - 1, y, STAR_MID);
			c.set(x + 1, y, STAR_MID);
			c.set(x, y - 1, STAR_MID);
			c.set(x, y + 1, STAR_MID);
		}
	}
}

constexpr int moon_x = 276, moon_y = 24, moon_r = 14;

void draw_moon(Canvas &c)
{
	struct Crater {
		int x, y, r;
	};
	const Crater craters[] = { { -5, -3, 3 }, { 4, 3, 4 }, { -2, 7, 2 }, { 6, -6, 2 } };
	for (int y = -moon_r; y <= moon_r; y++)
		for (int x = -moon_r; x <= moon_r; x++) {
			int d2 = x * x + y * y;
			if (d2 > moon_r * moon_r)
				continue;
			// Lit from the upper left: brighter toward that side, a shaded rim
			// opposite.
			std::uint8_t col = x + y < -6 ? MOON_LIT : MOON;
			// The shade needs both the lower right side and the outer three pixels: offset (9,8)
			// has d2 145, over 121, and is shaded, while (6,6) has 72 and is not.
			if (x + y > 8 && d2 > (moon_r - 3) * (moon_r - 3))
				col = MOON_SHADE;
			// Craters are tested last so that they also show on the lit side.
			for (const Crater &k : craters)
				if ((x - k.x) * (x - k.x) + (y - k.y) * (y - k.y) <= k.r * k.r)
					col = MOON_SHADE;
			c.set(moon_x + x, moon_y + y, col);
		}
}

int hill_top(double x, double base, double phase, double scale)
{
	double h = 7 * std::sin(x * 0.019 * scale + phase) +
	           4 * std::sin(x * 0.047 * scale + 2 * phase + 0.7) +
	           1.5 * std::sin(x * 0.13 * scale + phase * 3);
	// A larger h means a smaller row, hence a higher hill. The amplitudes add up to 12.5, so base
	// 107 keeps the ridge within rows 95 to 120; a top at or below the horizon draws nothing in
	// that column.
	return static_cast<int>(std::lround(base - h));
}

void draw_hills(Canvas &c)
{
	for (int x = 0; x < screen_width; x++) {
		for (int y = hill_top(x, 107, 1.1, 1.0); y < horizon; y++)
			c.set(x, y, HILL_FAR);
		// The near hills are painted second, over the far ones.
		for (int y = hill_top(x, 115, 3.9, 1.4); y < horizon; y++)
			c.set(x, y, HILL_NEAR);
	}
}

constexpr int letter_w = 36, letter_h = 50, letter_gap = 9, letter_y = 46;

void draw_lettering(Canvas &c)
{
	// Centres the word: six letters and five gaps take 261 pixels, which leaves 59 and puts the
	// left edge at 29.
	const int x0 = (screen_width - (6 * letter_w + 5 * letter_gap)) / 2;
	std::vector<bool> mask =
	    lettering_mask("SPLASH", x0, letter_y, letter_w, letter_h, letter_gap, 4.4);
	// The bounds test must come before the lookup, because the shadow asks for x - 3 and y - 3,
	// which are negative near the edges.
	auto on = [&](int x, int y) { return c.inside(x, y) && mask[y * screen_width + x]; };
	for (int y = 0; y < screen_height; y++)
		for (int x = 0; x < screen_width; x++)
			if (!on(x, y) && on(x - 3, y - 3))
				c.set(x, y, LETTER_SHADOW);
	for (int y = 0; y < screen_height; y++)
		for (int x = 0; x < screen_width; x++) {
			if (!on(x, y))
				continue;
			// Cuts the letter's height into six bands by integer division: row 46 gives 0, row 70
			// gives 144 / 50 = 2 and row 95 gives 294 / 50 = 5.
			int band = std::clamp((y - letter_y) * 6 / letter_h, 0, 5);
			// A letter pixel with none above it becomes the white rim. draw_reflection()
			// recognises the rim by the band colour right below it.
			c.set(x, y, on(x, y - 1) ? LETTER_TOP + band : WHITE);
		}
	// Drops thrown up off the letters.
	struct Drop {
		int x, y, r;
	};
	const Drop drops[] = { { 31, 36, 2 },  { 24, 30, 1 },  { 98, 34, 2 },
		               { 140, 28, 1 }, { 150, 35, 2 }, { 205, 31, 1 },
		               { 214, 37, 2 }, { 298, 44, 1 }, { 60, 38, 1 } };
	for (const Drop &d : drops)
		for (int y = -d.r - 1; y <= d.r; y++)
			for (int x = -d.r; x <= d.r; x++)
				if (x * x + y * y <= d.r * d.r || (y == -d.r - 1 && x == 0))
					c.set(x0 + d.x - 20 + x, d.y + y, LETTER_TOP + 1);
}

// The lake mirrors what is above the horizon, broken into bands by ripples.
void draw_reflection(Canvas &c)
{
	std::array<std::uint8_t, VGA_DAC_ENTRIES> dim{}; // 0: not reflected
	dim[HILL_FAR] = REFLECT_HILL_FAR;
	dim[HILL_NEAR] = REFLECT_HILL_NEAR;
	dim[LETTER_SHADOW] = REFLECT_HILL_NEAR;
	for (int band = 0; band < 6; band++)
		dim[LETTER_TOP + band] = band < 2   ? REFLECT_LIGHT
		                         : band < 4 ? REFLECT_MID
		                                    : REFLECT_DEEP;
	dim[WHITE] = REFLECT_LIGHT;
	// The copy keeps the source unchanged while rows are painted: for y = 120 the rim test below
	// reads sy + 1, which is row 120 itself.
	const Canvas above = c;
	for (int y = horizon; y < screen_height; y++) {
		int depth = y - horizon;
		// Down to depth 24 two rows of every three are painted, after that one: depths 0 and 1 are
		// drawn and 2 is left, while 27 is left, 28 drawn and 29 left.
		if (depth % 3 == 2 || (depth > 24 && depth % 3 == 0))
			continue;
		int shift = static_cast<int>(std::lround(2.0 * std::sin(depth * 0.9)));
		// Row 120 mirrors 119 and row 199 mirrors 40, so nothing above row 40, the moon included,
		// reaches the water here.
		int sy = 2 * horizon - 1 - y;
		for (int x = 0; x < screen_width; x++) {
			std::uint8_t col = dim[above.get(x + shift, sy)];
			// Stars have no reflection, but a bright letter rim does.
			if (col == REFLECT_LIGHT && above.get(x + shift, sy) == WHITE &&
			    !(above.get(x + shift, sy + 1) >= LETTER_TOP &&
			      above.get(x + shift, sy + 1) <= LETTER_BOTTOM))
				col = 0;
			if (col)
				c.set(x, y, col);
		}
	}
}

void draw_water(Canvas &c, Random &rnd)
{
	// Ripples: short dashes, sparser toward the horizon.
	for (int i = 0; i < 120; i++) {
		int y = horizon + 1 + rnd.below(screen_height - horizon - 1);
		// Dashes grow toward the viewer: 3 to 6 pixels just below the horizon, 3 to 19 on the last
		// row.
		int len = 3 + rnd.below(4 + (y - horizon) / 6);
		int x = rnd.below(screen_width);
		for (int k = 0; k < len; k++)
			if (c.get(x + k, y) == BLACK)
				c.set(x + k, y, RIPPLE);
	}
	// The moon's path of light on the water, wider toward the viewer.
	for (int y = horizon + 1; y < screen_height; y += 2) {
		int depth = y - horizon;
		// Half the width is 1 or 2 at the horizon and 9 or 10 on the last row. Unlike the ripples,
		// the light is painted over whatever is there.
		int half = 1 + depth / 9 + rnd.below(2);
		int centre = moon_x + static_cast<int>(std::lround(3 * std::sin(depth * 0.45)));
		for (int x = centre - half; x <= centre + half; x++)
			if (rnd.below(2) != 0)
				c.set(x, y, GLITTER);
	}
}

void draw_reeds(Canvas &c)
{
	struct Reed {
		int x, len;
		double lean;
	};
	const Reed reeds[] = { { 6, 34, 0.10 },  { 11, 26, -0.05 },  { 17, 40, 0.16 },
		               { 23, 22, 0.02 }, { 302, 30, -0.12 }, { 309, 38, -0.04 },
		               { 314, 24, 0.08 } };
	for (const Reed &r : reeds)
		for (int k = 0; k < r.len; k++) {
			// The bend grows with the square of the height: the reed at 17, 40 long with lean
			// 0.16, is 6 pixels to the right at its tip.
			int x = r.x + static_cast<int>(std::lround(r.lean * k * k / r.len));
			c.set(x, screen_height - 1 - k, SHORE);
		}
}

// Grows banks in both lower corners, one pixel at a time in a fixed order, until exactly
// target_background pixels of black remain.
void grow_shore(Canvas &c)
{
	// Counts black on the whole canvas, sky included, so a change to any layer moves the banks.
	int excess = c.count(BLACK) - target_background;
	if (excess < 0)
		throw std::runtime_error(
		    "the drawing leaves only " + std::to_string(c.count(BLACK)) +
		    " background pixels, fewer than " + std::to_string(target_background));
	struct Spot {
		double key;
		int index;
	};
	std::vector<Spot> spots;
	for (int y = horizon; y < screen_height; y++)
		for (int x = 0; x < screen_width; x++) {
			// Runs from 0 at either side to 1 at 84 pixels in, where the profile falls to about
			// nothing. Columns further in are skipped, which also keeps the division below from a
			// zero or negative profile.
			double from_edge = std::min(x, screen_width - 1 - x) / 84.0;
			double profile =
			    (1 - from_edge * from_edge) * (1 + 0.06 * std::sin(x * 0.5));
			if (profile <= 0)
				continue;
			spots.push_back(
			    { (screen_height - 0.5 - y) / profile, y * screen_width + x });
		}
	// Low keys, near the bottom and the sides, are filled first. A stable sort leaves equal keys
	// in scan order, so the result does not hang on the library's sort.
	std::stable_sort(spots.begin(), spots.end(),
	                 [](const Spot &a, const Spot &b) { return a.key < b.key; });
	for (const Spot &s : spots) {
		if (excess == 0)
			break;
		// Only black pixels count toward the goal; ripples and reflections in the way are covered
		// for free. The count falls by at most one a step, so it cannot jump past zero.
		excess -= c.pixels[s.index] == BLACK;
		c.pixels[s.index] = SHORE;
	}
	if (excess != 0)
		throw std::runtime_error("the shore cannot grow far enough");
}

picture::Block draw()
{
	Canvas c;
	Random rnd;
	draw_stars(c, rnd);
	draw_moon(c);
	draw_hills(c);
	draw_lettering(c);
	draw_reflection(c);
	draw_water(c, rnd);
	draw_reeds(c);
	grow_shore(c);

	picture::Block block;
	block.pixels = c.pixels;
	for (int i = 0; i < 32; i++) {
		// The ramp goes 0, 2 ... 30, then 33, 35 ... 63; the one step of three in the middle lets
		// it end on full white. check() repeats this formula, so change both together.
		std::uint8_t v = static_cast<std::uint8_t>(i < 16 ? 2 * i : 33 + 2 * (i - 16));
		std::fill_n(&block.palette[i * 3], 3, v);
	}
	for (const Rgb &e : colours) {
		block.palette[e.index * 3 + 0] = e.r;
		block.palette[e.index * 3 + 1] = e.g;
		block.palette[e.index * 3 + 2] = e.b;
	}
	return block;
}

// The picture's promises, checked on every run so a drawing change cannot break them quietly.
void check(const picture::Block &block)
{
	picture::Figures f = picture::figures(block);
	auto fail = [](const std::string &what) {
		throw std::runtime_error("picture check failed: " + what);
	};
	if (f.background != target_background)
		fail(std::to_string(f.background) + " background pixels, not " +
		     std::to_string(target_background));
	if (f.colours_used != target_colours)
		fail(std::to_string(f.colours_used) + " colours used, not " +
		     std::to_string(target_colours));
	if (f.palette_max > VGA_DAC_MAX)
		fail("a palette byte is over 63");
	for (int i = 0; i < 32; i++) {
		int v = i < 16 ? 2 * i : 33 + 2 * (i - 16);
		for (int k = 0; k < 3; k++)
			if (block.palette[i * 3 + k] != v)
				fail("grey ramp entry " + std::to_string(i) + " is wrong");
	}
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app("Draws SPLASH's built-in picture and writes it as a picture block.",
	             "make_picture");
	std::string out, png;
	app.add_option("OUT", out, "picture block to write")->required();
	app.add_option("--png", png, "also write the picture as a PNG");
	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		return app.exit(e) == 0 ? 0 : 2;
	}
	try {
		picture::Block block = draw();
		// Comes before any writing, so a picture that breaks a promise leaves the output
		// untouched.
		check(block);
		picture::write_block(out, block);
		if (!png.empty())
			picture::write_png(png, block);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "make_picture: %s\n", e.what());
		return 1;
	}
	return 0;
}
