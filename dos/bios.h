#ifndef DOS_BIOS_H
#define DOS_BIOS_H

#include "types.h"

/* Registers handed to and returned from a software interrupt. */
struct biosregs {
	union {
		u32 eax;
		u16 ax;
		struct {
			u8 al, ah;
		};
	};
	union {
		u32 ebx;
		u16 bx;
		struct {
			u8 bl, bh;
		};
	};
	union {
		u32 ecx;
		u16 cx;
		struct {
			u8 cl, ch;
		};
	};
	union {
		u32 edx;
		u16 dx;
		struct {
			u8 dl, dh;
		};
	};
	u32 esi;
	u32 edi;
	u32 eflags;
};

extern "C" {
/* Raise INT int_no with *in loaded; the registers after it go to *out unless out is null. */
void intcall(u8 int_no, const struct biosregs *in, struct biosregs *out);
}

static inline void initregs(struct biosregs *r)
{
	*r = biosregs();
}

#endif
