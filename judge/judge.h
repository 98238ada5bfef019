// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_JUDGE_H
#define SPLASH_JUDGE_JUDGE_H

#include "frame.h"
#include "picture_block.h"
#include "profiles.h"

#include <functional>
#include <string>

namespace judge
{

struct Options {
	long key_frame = -1;      // first frame after the key was given; -1: not known
	std::string evidence_dir; // where a bad verdict's frames go; empty: nowhere
	// Told what each frame shows ("640x400 fade in step 12"), in order; for tuning profiles.
	std::function<void(long frame, const std::string &what)> on_frame;
};

struct Verdict {
	bool good = false;
	long frame = -1;                   // the offending frame of a bad run
	std::string line;                  // "good: 312 frames: ..." or "bad: frame 123: ..."
	std::vector<std::string> evidence; // PNGs written
};

// Rules on one recorded run; throws InputError when a frame cannot be read.
Verdict judge(FrameSource &frames, const picture::Block &block, const Profile &profile,
              const Options &options);

} // namespace judge

#endif
