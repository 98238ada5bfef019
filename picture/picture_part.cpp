// SPDX-License-Identifier: GPL-3.0-or-later
// The part of a picture a cover keeps, the same for picblock's fitting and the page's.
#include "picture_part.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace picture
{

Part shown_part(int width, int height, Size to, int orientation)
{
	Part r = { 0, 0, width, height };
	if (to.width <= screen_width && to.height <= screen_height)
		return r;
	double across = double(screen_width) / to.width, down = double(screen_height) / to.height;
	if (orientation >= 5 && orientation <= 8)
		std::swap(across, down);
	r.width = std::clamp(int(std::lround(width * across)), 1, width);
	r.height = std::clamp(int(std::lround(height * down)), 1, height);
	r.left = (width - r.width) / 2;
	r.top = (height - r.height) / 2;
	return r;
}

} // namespace picture
