#ifndef HARNESS_PREVIEW_H
#define HARNESS_PREVIEW_H

// Pictures of a recorded run: an animated GIF of its mode 13h frames and a
// PNG of one screen. Both are encoded in memory and written atomically, so a
// failure leaves no partial output; both throw std::runtime_error.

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
void write_png(const std::vector<uint8_t> &rgb, int width, int height, const std::string &path);

} // namespace harness

#endif
