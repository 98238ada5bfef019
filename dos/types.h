// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_TYPES_H
#define DOS_TYPES_H

#include <stdint.h>

// Exact-width integer aliases, so sizes never depend on the compiler.
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int8_t s8;

#endif
