// SPDX-License-Identifier: GPL-3.0-or-later
#include "io.h"
#include "nearmem.h"
#include "palette.h"
#include "pcdefs.h"

Palette work_palette;

/* Returns at the start of a retrace; one already under way is let pass first. */
static void wait_retrace_start(void)
{
	while (inb(VGA_INPUT_STATUS_1) & VGA_STATUS_VRETRACE)
		;
	while (!(inb(VGA_INPUT_STATUS_1) & VGA_STATUS_VRETRACE))
		;
}

/*
 * The index goes out before the waits so the burst can start the moment
 * the retrace does: 768 port writes barely fit in the blanking interval.
 */
void set_palette(void)
{
	outb(0, VGA_DAC_WRITE_INDEX);
	wait_retrace_start();
	outsb(VGA_DAC_DATA, work_palette, sizeof(work_palette));
}

void get_palette(void)
{
	outb(0, VGA_DAC_READ_INDEX);
	wait_retrace_start();
	insb(VGA_DAC_DATA, work_palette, sizeof(work_palette));
}

/* Not inlined: it has two callers, and a call is shorter than the fill. */
__attribute__((noinline)) void black_palette(void)
{
	near_fill(work_palette, 0, sizeof(work_palette));
	set_palette();
}
