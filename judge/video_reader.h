// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_VIDEO_READER_H
#define SPLASH_JUDGE_VIDEO_READER_H

#include "frame.h"

namespace judge
{

// The first video stream of any file libavformat opens (an AVI capture with ZMBV video),
// decoded frame by frame; 8-bit palettized and 15/16-bit frames keep their precision.
std::unique_ptr<FrameSource> open_video(const std::string &path);

} // namespace judge

#endif
