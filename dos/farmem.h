#ifndef DOS_FARMEM_H
#define DOS_FARMEM_H

#include "types.h"

/*
 * Objects put in the section ".fardata" live in a paragraph-aligned
 * segment of their own, outside DS. Their addresses are offsets in that
 * segment and are only good for these copies.
 */
extern "C" {
/* Far data to the program's own data. */
void far_read(void *dst, const void *far_src, u16 count);
/* Far data to mode 13h video memory at A000:offset: whole dwords, then the bytes left. */
void video_write(u16 offset, const void *far_src, u16 count);
}

#endif
