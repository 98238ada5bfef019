// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_PART_H
#define SPLASH_PICTURE_PART_H

#include "picture_rules.h"

namespace picture
{

// A rectangle of a stored picture's pixels.
struct Part {
	int left, top, width, height;
};

// The part of a stored picture of width x height that shows when placed at `to`: all of it,
// or for a cover wider or taller than the screen the middle, so that nothing is scaled only
// to be cropped. The middle of the upright picture is the middle of the stored one, its
// sides swapped for an EXIF orientation of a quarter turn (5 to 8).
Part shown_part(int width, int height, Size to, int orientation);

} // namespace picture

#endif
