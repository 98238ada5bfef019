// SPDX-License-Identifier: GPL-3.0-or-later
// stb_image's implementation, built with its own warnings off (see CMakeLists.txt).
#define STB_IMAGE_IMPLEMENTATION
#include "bmp_decoder.h"
