// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PALETTE_FADE_SCHEDULE_H
#define PALETTE_FADE_SCHEDULE_H

/*
 * How long the fades last, counted in DAC uploads of one frame each. A step
 * moves every component one unit, so 63 steps take any 6-bit value to its
 * end; the fade is given 64, and its last upload changes nothing.
 */
#define FADE_STEPS       64
#define FADE_IN_UPLOADS  (1 + FADE_STEPS) /* a blackout, then the steps */
#define FADE_OUT_UPLOADS FADE_STEPS       /* after a read-back, which uploads nothing */

/* One run of the splash: a blackout after the mode set, the fade in, the key, the fade out. */
#define RUN_UPLOADS        (1 + FADE_IN_UPLOADS + FADE_OUT_UPLOADS)
#define RUN_READS          1
#define RUN_FADE_IN_FIRST  1 /* index among the run's uploads */
#define RUN_FADE_OUT_FIRST (RUN_FADE_IN_FIRST + FADE_IN_UPLOADS)

#endif
