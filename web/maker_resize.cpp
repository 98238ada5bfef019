// SPDX-License-Identifier: GPL-3.0-or-later
// The page's fitting of a decoded picture to the screen, the way picblock's image library
// does it: blended over the background first, shrunk by a whole box factor that leaves at
// least twice the size, then reduced the rest of the way with a Lanczos-3 filter, centred
// on the screen with background bands or the middle kept, turned upright last when the
// browser left it as stored. The browser's own scaling is another filter: on photographs its
// picture comes within 40 to 43 dB PSNR of the library's, this one's within 55 dB.
#include "maker_resize.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace
{

constexpr double pi = 3.14159265358979323846;
constexpr int lobes = 3;

double lanczos(double x)
{
	if (x == 0)
		return 1;
	if (x <= -lobes || x >= lobes)
		return 0;
	double px = pi * x;
	return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

// Three samples a pixel, rows top first.
struct Plane {
	std::vector<float> v;
	int w = 0, h = 0;
};

// Each output sample's taps and weights along an axis of `from` samples reduced to `to`.
struct Taps {
	int first;
	std::vector<float> weights;
};

std::vector<Taps> lanczos_taps(int from, int to)
{
	double scale = double(from) / to;
	double support = lobes * std::max(scale, 1.0);
	double stretch = std::max(scale, 1.0);
	std::vector<Taps> taps(std::size_t(to), Taps{});
	for (int o = 0; o < to; o++) {
		double centre = (o + 0.5) * scale - 0.5; // pixel centres lined up
		int first = int(std::floor(centre - support)) + 1;
		int last = int(std::ceil(centre + support)) - 1;
		Taps &t = taps[std::size_t(o)];
		t.first = first;
		double sum = 0;
		for (int i = first; i <= last; i++) {
			double w = lanczos((i - centre) / stretch);
			t.weights.push_back(float(w));
			sum += w;
		}
		for (float &w : t.weights)
			w = float(w / sum);
	}
	return taps;
}

Plane reduce_h(const Plane &in, int to)
{
	Plane out{ {}, to, in.h };
	out.v.assign(std::size_t(out.w) * out.h * 3, 0);
	std::vector<Taps> taps = lanczos_taps(in.w, to);
	for (int y = 0; y < in.h; y++)
		for (int x = 0; x < to; x++) {
			const Taps &t = taps[std::size_t(x)];
			float sum[3] = { 0, 0, 0 };
			for (std::size_t k = 0; k < t.weights.size(); k++) {
				int sx = std::clamp(t.first + int(k), 0, in.w - 1);
				const float *p = &in.v[(std::size_t(y) * in.w + sx) * 3];
				for (int c = 0; c < 3; c++)
					sum[c] += t.weights[k] * p[c];
			}
			for (int c = 0; c < 3; c++)
				out.v[(std::size_t(y) * to + x) * 3 + c] = sum[c];
		}
	return out;
}

Plane reduce_v(const Plane &in, int to)
{
	Plane out{ {}, in.w, to };
	out.v.assign(std::size_t(out.w) * out.h * 3, 0);
	std::vector<Taps> taps = lanczos_taps(in.h, to);
	for (int y = 0; y < to; y++) {
		const Taps &t = taps[std::size_t(y)];
		float *row = &out.v[std::size_t(y) * in.w * 3];
		for (std::size_t k = 0; k < t.weights.size(); k++) {
			int sy = std::clamp(t.first + int(k), 0, in.h - 1);
			const float *src = &in.v[std::size_t(sy) * in.w * 3];
			for (int i = 0; i < in.w * 3; i++)
				row[i] += t.weights[k] * src[i];
		}
	}
	return out;
}

// The picture on its way: rows blended and box-averaged as they come.
struct Fitting {
	int w = 0, h = 0, to_w = 0, to_h = 0, bh = 1, bv = 1;
	float bg[3] = { 0, 0, 0 };
	bool transparent = false;
	Plane sums;
	std::vector<float> counts; // per box cell, fewer at the right and bottom edges
} fitting;

} // namespace

// As the library's `gap` of 2.0.
int box_factor(int from, int to)
{
	return std::max(1, int(std::floor(double(from) / to / 2)));
}

void fit_begin(int w, int h, int to_w, int to_h, std::uint32_t background)
{
	Fitting &f = fitting;
	f.w = w, f.h = h, f.to_w = to_w, f.to_h = to_h;
	f.bh = to_w == w ? 1 : box_factor(w, to_w);
	f.bv = to_h == h ? 1 : box_factor(h, to_h);
	f.bg[0] = float(background >> 16 & 0xff);
	f.bg[1] = float(background >> 8 & 0xff);
	f.bg[2] = float(background & 0xff);
	f.transparent = false;
	f.sums.w = (w + f.bh - 1) / f.bh;
	f.sums.h = (h + f.bv - 1) / f.bv;
	// Sizes are 32 bits in WebAssembly: a plane too large for them is refused, never wrapped.
	std::uint64_t cells = std::uint64_t(f.sums.w) * std::uint64_t(f.sums.h);
	if (cells * 3 > f.sums.v.max_size())
		throw std::bad_alloc();
	f.sums.v.assign(std::size_t(cells) * 3, 0);
	f.counts.assign(std::size_t(cells), 0);
}

void fit_rows(const std::uint8_t *rgba, int first, int count)
{
	Fitting &f = fitting;
	for (int r = 0; r < count; r++) {
		const std::uint8_t *p = rgba + std::size_t(r) * f.w * 4;
		float *sums = &f.sums.v[std::size_t((first + r) / f.bv) * f.sums.w * 3];
		for (int x = 0; x < f.w; x += f.bh, sums += 3) {
			int n = std::min(f.bh, f.w - x);
			float s0 = 0, s1 = 0, s2 = 0;
			for (int k = 0; k < n; k++, p += 4) {
				if (p[3] == 255) {
					s0 += p[0], s1 += p[1], s2 += p[2];
					continue;
				}
				f.transparent = true;
				float a = p[3] / 255.0f;
				s0 += p[0] * a + f.bg[0] * (1 - a);
				s1 += p[1] * a + f.bg[1] * (1 - a);
				s2 += p[2] * a + f.bg[2] * (1 - a);
			}
			sums[0] += s0, sums[1] += s1, sums[2] += s2;
		}
	}
	// Each row adds one sample a pixel to its cells.
	for (int r = 0; r < count; r++) {
		std::size_t cells = std::size_t((first + r) / f.bv) * f.sums.w;
		for (int x = 0; x < f.sums.w; x++)
			f.counts[cells + std::size_t(x)] += float(std::min(f.bh, f.w - x * f.bh));
	}
}

// The stored picture turned upright by its EXIF orientation, once it is small: each pixel of
// the upright picture from its place in the stored one.
Plane turned(const Plane &in, int orientation)
{
	if (orientation < 2 || orientation > 8)
		return in;
	bool quarter = orientation >= 5;
	Plane out{ {}, quarter ? in.h : in.w, quarter ? in.w : in.h };
	out.v.resize(in.v.size());
	for (int y = 0; y < out.h; y++)
		for (int x = 0; x < out.w; x++) {
			int sx = x, sy = y;
			switch (orientation) {
			case 2: sx = in.w - 1 - x; break;
			case 3: sx = in.w - 1 - x, sy = in.h - 1 - y; break;
			case 4: sy = in.h - 1 - y; break;
			case 5: sx = y, sy = x; break;
			case 6: sx = y, sy = in.h - 1 - x; break;
			case 7: sx = in.w - 1 - y, sy = in.h - 1 - x; break;
			case 8: sx = in.w - 1 - y, sy = x; break;
			}
			std::copy_n(&in.v[(std::size_t(sy) * in.w + sx) * 3], 3,
			            &out.v[(std::size_t(y) * out.w + x) * 3]);
		}
	return out;
}

bool fit_end(std::uint8_t *screen, int screen_w, int screen_h, int orientation)
{
	Fitting &f = fitting;
	Plane p = std::move(f.sums);
	for (std::size_t i = 0; i < f.counts.size(); i++)
		for (int c = 0; c < 3; c++)
			p.v[i * 3 + c] /= std::max(f.counts[i], 1.0f);
	if (p.h != f.to_h)
		p = reduce_v(p, f.to_h);
	if (p.w != f.to_w)
		p = reduce_h(p, f.to_w);
	p = turned(p, orientation);
	// Centred as C's integer division has it: toward zero, for bands and crops alike.
	int left = (screen_w - p.w) / 2, top = (screen_h - p.h) / 2;
	for (int y = 0; y < screen_h; y++)
		for (int x = 0; x < screen_w; x++) {
			int sx = x - left, sy = y - top;
			std::uint8_t *o = &screen[(std::size_t(y) * screen_w + x) * 3];
			bool inside = sx >= 0 && sy >= 0 && sx < p.w && sy < p.h;
			for (int c = 0; c < 3; c++) {
				float v = inside ? p.v[(std::size_t(sy) * p.w + sx) * 3 + c] : f.bg[c];
				o[c] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
			}
		}
	f.sums = Plane{};
	f.counts.clear();
	return f.transparent;
}
