#include "palette.h"

/*
 * Every component moves one unit per step on its own, so after step k a
 * fade in holds min(k, target) and a fade out max(start - k, 0). All 64
 * steps are uploaded even when nothing changes: the fade's length is fixed.
 */

/* From the working palette one unit a step toward goal, black when it is null. */
static void fade_to(const Palette *goal)
{
	for (u8 step = 0; step < FADE_STEPS; step++) {
		for (u16 i = 0; i < PALETTE_SIZE; i++) {
			s8 g = goal ? (*goal)[i] : 0;
			if (work_palette[i] < g)
				work_palette[i]++;
			else if (work_palette[i] > g)
				work_palette[i]--;
		}
		set_palette();
	}
}

void fade_in(const Palette *target)
{
	black_palette();
	fade_to(target);
}

void fade_out(void)
{
	get_palette();
	fade_to(nullptr);
}
