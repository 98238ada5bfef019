// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_H
#define SPLASH_PICTURE_H

#include "pcdefs.h"
#include "types.h"

/*
 * Byte for byte mode 13h video memory (rows top first, each left to right),
 * then every DAC byte: the palette starts VGA_MODE13_PIXELS bytes in.
 */
#define PICTURE_BLOCK_SIZE (VGA_MODE13_PIXELS + VGA_DAC_BYTES)

/* Pixels, then the picture's palette; far data, reached only through the far copies. */
extern const u8 picture_block[PICTURE_BLOCK_SIZE];

#endif
