#include "bios.h"
#include "farmem.h"
#include "palette.h"
#include "pcdefs.h"
#include "picture.h"

static void set_video_mode(u8 mode)
{
	struct biosregs r;

	initregs(&r);
	r.ah = BIOS_SET_MODE;
	r.al = mode;
	intcall(INT_VIDEO, &r, 0);
}

static void set_cursor_shape(u16 shape)
{
	struct biosregs r;

	initregs(&r);
	r.ah = BIOS_SET_CURSOR_SHAPE;
	r.cx = shape;
	intcall(INT_VIDEO, &r, 0);
}

/* Blocks for one character; a function key's scan code stays queued for whoever reads next. */
static void read_key(void)
{
	struct biosregs r;

	initregs(&r);
	r.ah = DOS_DIRECT_INPUT;
	intcall(INT_DOS, &r, 0);
}

[[noreturn]] static void terminate(u8 code)
{
	struct biosregs r;

	initregs(&r);
	r.ah = DOS_TERMINATE;
	r.al = code;
	intcall(INT_DOS, &r, 0);
	__builtin_unreachable();
}

int main(int, char **, char **)
{
	Palette target;

	set_video_mode(VIDEO_MODE_VGA_320X200);
	black_palette(); /* the mode set loaded the default colours */
	far_read(target, picture_block + PICTURE_PIXELS, sizeof(target));
	video_write(0, picture_block, PICTURE_PIXELS); /* unseen: every colour is black */
	fade_in(&target);
	read_key();
	fade_out();
	set_video_mode(VIDEO_MODE_TEXT_80X25);
	set_cursor_shape(CURSOR_SHAPE_HIDDEN);
	terminate(0);
}
