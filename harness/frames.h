// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_FRAMES_H
#define HARNESS_FRAMES_H

// Records what the display showed on every frame of a run, as spans of
// frames with the same mode, DAC and video memory.

#include "record.h"

namespace harness
{

class FrameRecorder
{
      public:
	FrameRecorder(const simpc::Pc &pc, RunResult &out) : pc_(pc), out_(out) {}

	// Video memory may differ from the last snapshot.
	void video_changed()
	{
		dirty_ = true;
	}
	// Every frame whose start has passed shows the state as it is now; call
	// before anything changes what the display shows.
	void catch_up();

      private:
	const simpc::Pc &pc_;
	RunResult &out_;
	uint64_t next_frame_ = 0, next_frame_ns_ = 0;
	bool dirty_ = true;
};

} // namespace harness

#endif
