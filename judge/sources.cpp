// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a run's inputs by what their content is, and chains several one after another.
#include "frame.h"
#include "frame_stream.h"
#include "video_reader.h"

namespace judge
{

namespace
{

class Chain : public FrameSource
{
      public:
	// Opens every input at once, so a bad one is named before any frame is judged.
	explicit Chain(const std::vector<std::string> &paths)
	{
		for (const std::string &p : paths)
			sources_.push_back(open_frames(p));
	}

	bool next(Frame &frame) override
	{
		for (; at_ < sources_.size(); at_++) {
			if (sources_[at_]->next(frame)) {
				frame.source = static_cast<int>(at_);
				return true;
			}
			sources_[at_].reset();
		}
		return false;
	}

      private:
	std::vector<std::unique_ptr<FrameSource>> sources_;
	std::size_t at_ = 0;
};

} // namespace

std::unique_ptr<FrameSource> open_frames(const std::string &path)
{
	if (is_frame_stream(path))
		return open_frame_stream(path);
	return open_video(path);
}

std::unique_ptr<FrameSource> open_frames(const std::vector<std::string> &paths)
{
	return std::make_unique<Chain>(paths);
}

} // namespace judge
