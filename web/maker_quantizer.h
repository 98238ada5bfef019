// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_WEB_MAKER_QUANTIZER_H
#define SPLASH_WEB_MAKER_QUANTIZER_H

#include "picture_block.h"

#include <cstdint>

// The quantizer's buffers, which the worker and the page's fitting share.
extern "C" {
// The fitted screen-sized picture, three bytes a pixel, the palette is chosen for.
std::uint8_t *maker_rgb();
// The last block made.
std::uint8_t *maker_block();
// The PSNR of the last block, or -1 when it shows the picture exactly.
double maker_psnr();
}

// A block taken as it is, its picture already in maker_rgb.
void take_block(const picture::Block &b);

#endif
