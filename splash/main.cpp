// SPDX-License-Identifier: GPL-3.0-or-later
#include "bios.h"
#include "farmem.h"
#include "palette.h"
#include "pcdefs.h"
#include "picture.h"

static_assert(VGA_MODE13_PIXELS % 4 == 0, "video_write moves whole dwords");

static void set_video_mode(u8 mode)
{
	intcall(INT_VIDEO, BIOS_SET_MODE << 8 | mode);
}

/* AL holds the mode just set: some BIOSes hang on this call when it holds anything else. */
static void set_cursor_shape(u8 mode, u16 shape)
{
	intcall_cx(INT_VIDEO, BIOS_SET_CURSOR_SHAPE << 8 | mode, shape);
}

/* Blocks for one character; a function key's scan code stays queued for whoever reads next. */
static void read_key(void)
{
	intcall(INT_DOS, DOS_DIRECT_INPUT << 8);
}

[[noreturn]] static void terminate(u8 code)
{
	intcall_final(INT_DOS, DOS_TERMINATE << 8 | code);
}

int main(int, char **, char **)
{
	/* main's own, in the bss rather than on the stack: a constant address, a small stack. */
	static Palette target;

	set_video_mode(VIDEO_MODE_VGA_320X200);
	far_select();    /* after the last service before the copies: they need not keep FS */
	black_palette(); /* the mode set loaded the default colours */
	far_read(target, picture_block + VGA_MODE13_PIXELS, sizeof(target));
	video_write(0, picture_block, VGA_MODE13_PIXELS); /* unseen: every colour is black */
	fade_in(&target);
	read_key();
	fade_out();
	set_video_mode(VIDEO_MODE_TEXT_80X25);
	set_cursor_shape(VIDEO_MODE_TEXT_80X25, CURSOR_SHAPE_HIDDEN);
	terminate(0);
}
