// SPDX-License-Identifier: GPL-3.0-or-later
// Where a picture goes on the screen, and the line of figures said about it.
#include "picture_rules.h"

#include "pcdefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace picture
{

namespace
{

std::string size_text(std::int64_t w, std::int64_t h)
{
	return std::to_string(w) + "x" + std::to_string(h);
}

struct WideSize {
	std::int64_t width, height;
};

// The size on the screen, in its own tall pixels, that keeps the picture's shape. A cover
// of a strip can be billions of pixels along it: 64 bits.
WideSize shape_kept(int w, int h, bool cover)
{
	double across = double(VGA_MODE13_WIDTH) / w, down = VGA_MODE13_HEIGHT * pixel_aspect / h;
	double s = cover ? std::max(across, down) : std::min(across, down);
	std::int64_t fw = std::llround(w * s);
	std::int64_t fh = std::llround(h * s / pixel_aspect);
	if (cover)
		return { std::max<std::int64_t>(fw, VGA_MODE13_WIDTH),
			 std::max<std::int64_t>(fh, VGA_MODE13_HEIGHT) };
	return { std::clamp<std::int64_t>(fw, 1, VGA_MODE13_WIDTH),
		 std::clamp<std::int64_t>(fh, 1, VGA_MODE13_HEIGHT) };
}

int as_int(std::int64_t v)
{
	return int(std::min<std::int64_t>(v, std::numeric_limits<int>::max()));
}

} // namespace

Placement place(int w, int h, Fit fit, bool exact)
{
	Placement p;
	if (exact && w == VGA_MODE13_WIDTH && h == VGA_MODE13_HEIGHT) {
		p.exact = true;
		p.to = { w, h };
		p.words = "pixel for pixel";
		return p;
	}
	WideSize to = fit == Fit::stretch ? WideSize{ VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT }
	                                  : shape_kept(w, h, fit == Fit::cover);
	// Past an int's range only a strip one pixel across, whose middle is one pixel either way.
	p.to = { as_int(to.width), as_int(to.height) };
	static const char *const names[] = { "contain", "cover", "stretch" };
	p.words = std::string(names[int(fit)]) + " to " + size_text(to.width, to.height);
	if (p.to.width > VGA_MODE13_WIDTH || p.to.height > VGA_MODE13_HEIGHT)
		p.words += ", middle " + size_text(VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT) + " kept";
	p.bands = p.to.width < VGA_MODE13_WIDTH || p.to.height < VGA_MODE13_HEIGHT;
	if (p.bands)
		p.words += ", bands";
	return p;
}

std::string figures_line(const std::string &format, std::int64_t w, std::int64_t h,
                         const std::string &fitting, int colours, bool quantized, bool dither,
                         double psnr)
{
	char db[32];
	if (std::isinf(psnr))
		std::snprintf(db, sizeof db, "exact");
	else
		std::snprintf(db, sizeof db, "%.2f dB", psnr);
	return format + " " + size_text(w, h) + ", " + fitting + ", " + std::to_string(colours) +
	       " colours " +
	       (quantized ? dither ? "(quantized, dithered)" : "(quantized)" : "(exact)") +
	       ", PSNR " + db;
}

} // namespace picture
