// SPDX-License-Identifier: GPL-3.0-or-later
#include "palette.h"

/*
 * Every component moves one unit per step on its own, so after step k a
 * fade in holds min(k, target) and a fade out max(start - k, 0). Every
 * step is uploaded even when nothing changes: the fade's length is fixed.
 * A step walks the palette from its end down to its start, so the loop
 * ends on the decrement's own flags, and the step count fits a byte.
 */

static_assert(FADE_STEPS >= VGA_DAC_MAX, "a fade must reach every 6-bit value");
static_assert(FADE_STEPS <= 0xFF, "the step count is a byte");

void fade_in(const Palette *target)
{
	black_palette();
	for (u8 step = 0; step < FADE_STEPS; step++) {
		const s8 *t = *target + VGA_DAC_BYTES;
		s8 *p = work_palette + VGA_DAC_BYTES;
		do
			if (*--p < *--t)
				++*p;
		while (p != work_palette);
		set_palette();
	}
}

void fade_out(void)
{
	get_palette();
	for (u8 step = 0; step < FADE_STEPS; step++) {
		s8 *p = work_palette + VGA_DAC_BYTES;
		do
			if (*--p > 0)
				--*p;
		while (p != work_palette);
		set_palette();
	}
}
