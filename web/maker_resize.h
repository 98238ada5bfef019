// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_WEB_MAKER_RESIZE_H
#define SPLASH_WEB_MAKER_RESIZE_H

#include <cstdint>

// A decoded picture of w x h to to_w x to_h, given in strips of RGBA rows top first, so the
// whole picture is never held twice; then turned upright by an EXIF orientation (1 to 8) and
// centred on the screen's 8-bit RGB. fit_end says whether any pixel was less than opaque.
// The whole factor a box shrink takes first: it leaves at least twice the size wanted.
int box_factor(int from, int to);
void fit_begin(int w, int h, int to_w, int to_h, std::uint32_t background);
void fit_rows(const std::uint8_t *rgba, int first, int count);
bool fit_end(std::uint8_t *screen, int screen_w, int screen_h, int orientation);

#endif
