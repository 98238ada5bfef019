// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_SIZE_BUDGET_H
#define SPLASH_SIZE_BUDGET_H

/* Bytes SPLASH.EXE may take beside the picture block, its MZ header included. */
#define SPLASH_BESIDE_PICTURE_MAX 357

#endif
