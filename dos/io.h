#ifndef DOS_IO_H
#define DOS_IO_H

#include "types.h"

/*
 * Port access. These are out of line so that the same callers link
 * either against the real ports or against the simulated PC.
 */
extern "C" {
u8 inb(u16 port);
void outb(u8 value, u16 port);

/* One unbroken string-I/O burst to or from a single port. */
void outsb(u16 port, const void *src, u16 count);
void insb(u16 port, void *dst, u16 count);
}

#endif
