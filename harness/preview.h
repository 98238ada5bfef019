// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_PREVIEW_H
#define HARNESS_PREVIEW_H

// An animated GIF of a recorded run's mode 13h frames, encoded in memory and
// written atomically, so a failure leaves no partial output; throws
// std::runtime_error. (A PNG of one screen: write_rgb_png in common/png_write.h.)

#include <cstdint>
#include <string>
#include <vector>

#include "record.h"

namespace harness
{

struct GifStats {
	unsigned source_frames; // mode 13h frames of the run
	unsigned images;        // GIF images after merging repeats
	unsigned centiseconds;  // total play time
};

// Every `step`th frame of the run in mode 13h, each shown for as long as the
// display showed it, rounded to the GIF's 1/100 s clock.
GifStats write_gif(const RunResult &run, const simpc::Timing &timing, const std::string &path,
                   unsigned step = 2);

} // namespace harness

#endif
