// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_EVIDENCE_H
#define SPLASH_JUDGE_EVIDENCE_H

#include "frame.h"

#include <string>

namespace judge
{

// Writes the frame as an 8-bit RGB PNG, whole or not at all.
void write_frame_png(const std::string &path, const Frame &frame);

} // namespace judge

#endif
