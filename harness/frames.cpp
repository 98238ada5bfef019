#include "frames.h"

#include <algorithm>

namespace harness
{

void FrameRecorder::catch_up()
{
	uint64_t now = pc_.now();
	if (now < next_frame_ns_)
		return;
	uint64_t last = pc_.frame_at(now);
	if (dirty_) {
		const uint8_t *v = pc_.video_memory();
		out_.snapshots.emplace_back(v, v + VGA_MODE13_PIXELS);
		dirty_ = false;
	}
	size_t snap = out_.snapshots.size() - 1;
	uint64_t count = last - next_frame_ + 1;
	std::vector<FrameSpan> &f = out_.frames;
	if (!f.empty() && f.back().snapshot == snap && f.back().mode == pc_.video_mode() &&
	    f.back().dac == pc_.dac())
		f.back().count += count;
	else
		f.push_back({ next_frame_, count, pc_.video_mode(), pc_.dac(), snap });
	next_frame_ = last + 1;
	next_frame_ns_ = next_frame_ * pc_.timing().frame_ns();
}

const FrameSpan *RunResult::frame(uint64_t f) const
{
	auto it = std::upper_bound(frames.begin(), frames.end(), f,
	                           [](uint64_t v, const FrameSpan &s) { return v < s.first; });
	if (it == frames.begin())
		return nullptr;
	--it;
	return f < it->first + it->count ? &*it : nullptr;
}

uint64_t RunResult::frame_count() const
{
	return frames.empty() ? 0 : frames.back().first + frames.back().count;
}

std::vector<uint8_t> RunResult::frame_rgb(const FrameSpan &span) const
{
	return simpc::screen_rgb(snapshots.at(span.snapshot).data(), span.dac);
}

} // namespace harness
