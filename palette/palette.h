#ifndef PALETTE_PALETTE_H
#define PALETTE_PALETTE_H

#include "pcdefs.h"
#include "types.h"

#define PALETTE_SIZE VGA_DAC_BYTES     /* every DAC entry: red, green, blue */
#define FADE_STEPS   (VGA_DAC_MAX + 1) /* one intensity unit per step covers 0..63 */

/* DAC entries in order, 6-bit components; signed so fades compare as the DAC values they are. */
typedef s8 Palette[PALETTE_SIZE];

/* The one palette every operation works on; zero at start. */
extern Palette work_palette;

/* Each transfer waits for the start of the next vertical retrace, so each costs one frame. */
void set_palette(void);
void get_palette(void);
void black_palette(void);

/* 65 frames each: a blackout or read-back, then 64 steps of one unit per component. */
void fade_in(const Palette *target);
void fade_out(void);

#endif
