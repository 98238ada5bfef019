#ifndef SPLASH_PICTURE_H
#define SPLASH_PICTURE_H

#include "types.h"

#define PICTURE_PIXELS     64000 /* 200 rows of 320, as in mode 13h video memory */
#define PICTURE_BLOCK_SIZE (PICTURE_PIXELS + 768)

/* Pixels, then the picture's palette; far data, reached only through the far copies. */
extern const u8 picture_block[PICTURE_BLOCK_SIZE];

#endif
