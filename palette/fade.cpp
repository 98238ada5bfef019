// SPDX-License-Identifier: GPL-3.0-or-later
#include "palette.h"

/*
 * Every component moves one unit per step on its own, so after step k a
 * fade in holds min(k, target) and a fade out max(start - k, 0). Every
 * step is uploaded even when nothing changes: the fade's length is fixed.
 * The step counts are words: a byte counter needs one of the four registers
 * with byte halves, and the index and the component take two of those.
 */

static_assert(FADE_STEPS >= VGA_DAC_MAX, "a fade must reach every 6-bit value");

void fade_in(const Palette *target)
{
	black_palette();
	for (u16 step = 0; step < FADE_STEPS; step++) {
		for (u16 i = 0; i < VGA_DAC_BYTES; i++)
			if (work_palette[i] < (*target)[i])
				work_palette[i]++;
		set_palette();
	}
}

void fade_out(void)
{
	get_palette();
	for (u16 step = 0; step < FADE_STEPS; step++) {
		for (u16 i = 0; i < VGA_DAC_BYTES; i++)
			if (work_palette[i] > 0)
				work_palette[i]--;
		set_palette();
	}
}
