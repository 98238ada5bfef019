// SPDX-License-Identifier: GPL-3.0-or-later
// The memory model's common parts: what streaming costs, what a picture held whole costs, and
// what is left of the limit beside it. All in saturating integers: a claimed size of any
// magnitude comes out over the limit, never wrapped under it.
#include "picture_formats.h"
#include "rules_readers.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace picture
{

namespace
{

// Every decoder's own, the fitting's and the program's.
constexpr std::uint64_t fixed_memory = 40 * mib;

// Streaming keeps rows in flight on each of the library's four threads: per column of the
// picture, up to 3.3 KB measured (a 250 MP PNG 18260 wide; 100000x400 stretched, 2.1 KB).
constexpr std::uint64_t bytes_per_column = 3584;

std::uint64_t side(std::int64_t v)
{
	return v > 0 ? std::uint64_t(v) : 0;
}

} // namespace

std::uint64_t streamed_memory(std::int64_t w)
{
	return sat_add(fixed_memory, sat_mul(side(w), bytes_per_column));
}

Memory whole_memory(const char *kind, std::uint64_t beside, std::uint64_t per_pixel, std::int64_t w,
                    std::int64_t ht)
{
	Memory m;
	m.whole = kind;
	std::uint64_t fixed = sat_add(fixed_memory, beside);
	m.bytes = sat_add(fixed, sat_mul(sat_mul(side(w), side(ht)), per_pixel));
	std::uint64_t room = max_memory > fixed ? max_memory - fixed : 0;
	std::uint64_t megapixels = per_pixel ? room / per_pixel / 1000000 : 0;
	// The box the scaled copy must fit, in the picture's own shape.
	double across = std::sqrt(double(megapixels) * 1e6 * double(side(w)) /
	                          double(std::max<std::uint64_t>(side(ht), 1))),
	       down = std::sqrt(double(megapixels) * 1e6 * double(side(ht)) /
	                        double(std::max<std::uint64_t>(side(w), 1)));
	m.way_out = megapixels > 0 ? "scale it down to " + std::to_string(megapixels) +
	                                 " megapixels or less first: vips thumbnail IN OUT.jpg " +
	                                 std::to_string(std::uint64_t(across)) + " --height " +
	                                 std::to_string(std::uint64_t(down)) +
	                                 " (from the libvips-tools package)"
	                           : "the file alone is too large to hold: save its first "
	                             "picture as a PNG";
	return m;
}

std::uint64_t room_beside_pixels(const Header &h)
{
	std::uint64_t pixels =
	    format_row(h.format).memory(h, h.width, h.height, 0, Decoder{}).bytes;
	return max_memory > pixels ? max_memory - pixels : 0;
}

} // namespace picture
