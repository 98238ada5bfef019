#include "palette.h"

/*
 * Every component moves one unit per step on its own, so after step k a
 * fade in holds min(k, target) and a fade out max(start - k, 0). All 64
 * steps are uploaded even when nothing changes: the fade's length is fixed.
 */

void fade_in(const Palette *target)
{
	black_palette();
	for (u8 step = 0; step < FADE_STEPS; step++) {
		for (u16 i = 0; i < PALETTE_SIZE; i++)
			if (work_palette[i] < (*target)[i])
				work_palette[i]++;
		set_palette();
	}
}

void fade_out(void)
{
	get_palette();
	for (u8 step = 0; step < FADE_STEPS; step++) {
		for (u16 i = 0; i < PALETTE_SIZE; i++)
			if (work_palette[i] > 0)
				work_palette[i]--;
		set_palette();
	}
}
