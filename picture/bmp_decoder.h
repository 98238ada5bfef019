// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_BMP_DECODER_H
#define SPLASH_PICTURE_BMP_DECODER_H

// The one image decoder compiled for BMP files: stb_image with every other format left out,
// so a BMP goes through nothing but a BMP reader.
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_THREAD_LOCALS
#include <stb/stb_image.h>

#endif
