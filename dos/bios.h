#ifndef DOS_BIOS_H
#define DOS_BIOS_H

#include "types.h"

/* Registers handed to and returned from a real-mode software interrupt. */
struct biosregs {
	union {
		u16 ax;
		struct {
			u8 al, ah;
		};
	};
	union {
		u16 bx;
		struct {
			u8 bl, bh;
		};
	};
	union {
		u16 cx;
		struct {
			u8 cl, ch;
		};
	};
	union {
		u16 dx;
		struct {
			u8 dl, dh;
		};
	};
	u16 si;
	u16 di;
	u16 flags;
};

extern "C" {
/* Raise INT int_no with *in loaded; the registers after it go to *out unless out is null. */
void intcall(u8 int_no, const struct biosregs *in, struct biosregs *out);
}

#endif
