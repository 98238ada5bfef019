// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DOS_MESSAGES_H
#define DOS_MESSAGES_H

/* What the program prints; for C++, gas and the generated facts alike. */
#define CPU_REFUSAL_TEXT "SPLASH needs a 386 or later." /* then CR LF; on an 8086 or a 286 */

#endif
