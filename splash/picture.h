#ifndef SPLASH_PICTURE_H
#define SPLASH_PICTURE_H

#include "pcdefs.h"
#include "types.h"

/* Rows top first, each left to right: byte for byte mode 13h video memory. */
#define PICTURE_WIDTH        VGA_MODE13_WIDTH
#define PICTURE_HEIGHT       VGA_MODE13_HEIGHT
#define PICTURE_PIXELS       (PICTURE_WIDTH * PICTURE_HEIGHT)
#define PICTURE_PALETTE_SIZE VGA_DAC_BYTES
#define PICTURE_BLOCK_SIZE   (PICTURE_PIXELS + PICTURE_PALETTE_SIZE)

/* Pixels, then the picture's palette; far data, reached only through the far copies. */
extern const u8 picture_block[PICTURE_BLOCK_SIZE];

#endif
