// SPDX-License-Identifier: GPL-3.0-or-later
#include "frames.h"

#include <algorithm>
#include <cstdio>

#include "frame_stream.h"

namespace harness
{

// Stores the display history as runs of identical frames and expands it again for output. catch_up
// books the frames begun since its last call against the present state; its spans run on from
// frame 0 without gaps, which lets frame use a binary search and write_frame_stream replay them in
// order.
void FrameRecorder::catch_up()
{
	uint64_t now = pc_.now();
	if (now < next_frame_ns_)
		return;
	uint64_t last = pc_.frame_at(now);
	// Starts true, so the first call takes a snapshot and size() - 1 below cannot wrap.
	if (dirty_) {
		const uint8_t *v = pc_.video_memory();
		out_.snapshots.emplace_back(v, v + VGA_MODE13_PIXELS);
		dirty_ = false;
	}
	size_t snap = out_.snapshots.size() - 1;
	// Inclusive of both ends: next_frame_ 3 and last 5 give 3 frames.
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
	// Finds the first span starting after f, so the one before is the only candidate. With spans
	// 0-4 and 5-9, f = 10 steps back to the second and fails its end check.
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

namespace
{

// The simulated PC keeps no picture of text mode: a blank screen, one pixel a cell.
void write_frame(std::FILE *out, uint8_t mode, const DacArray &dac, const uint8_t *video)
{
	static const uint8_t blank[TEXT_COLUMNS * TEXT_ROWS] = {};
	DacArray palette{};
	if (mode != VIDEO_MODE_VGA_320X200) {
		judge::write_indexed_record(out, TEXT_COLUMNS, TEXT_ROWS, blank, palette.data());
		return;
	}
	for (size_t i = 0; i < palette.size(); i++)
		palette[i] = dac_to_8bit(dac[i]);
	judge::write_indexed_record(out, VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT, video,
	                            palette.data());
}

} // namespace

bool RunResult::write_frame_stream(const std::string &path, const simpc::Pc &end,
                                   unsigned tail) const
{
	std::FILE *out = std::fopen(path.c_str(), "wb");
	if (!out)
		return false;
	for (const FrameSpan &s : frames)
		for (uint64_t n = 0; n < s.count; n++)
			write_frame(out, s.mode, s.dac, snapshots.at(s.snapshot).data());
	for (unsigned n = 0; n < tail; n++)
		write_frame(out, end.video_mode(), end.dac(), end.video_memory());
	// Read before fclose, which ends the stream and can itself fail while flushing.
	bool ok = !std::ferror(out);
	return std::fclose(out) == 0 && ok;
}

} // namespace harness
