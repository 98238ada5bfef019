// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PALETTE_PALETTE_H
#define PALETTE_PALETTE_H

#include "fade_schedule.h"
#include "pcdefs.h"
#include "types.h"

/*
 * Every DAC entry's red, green and blue in order, 6-bit components. Held as
 * signed bytes: every value is 0..63, where signed and unsigned compares agree
 * and cost the same code.
 */
typedef s8 Palette[VGA_DAC_BYTES];

/* The one palette every operation works on; zero at start. */
extern Palette work_palette;

/* Each transfer waits for the start of the next vertical retrace, so each costs one frame. */
void set_palette(void);
void get_palette(void);
void black_palette(void);

/* A blackout or a read-back, then FADE_STEPS uploads of one unit per component. */
void fade_in(const Palette *target);
void fade_out(void);

#endif
