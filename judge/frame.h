// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_FRAME_H
#define SPLASH_JUDGE_FRAME_H

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace judge
{

// One displayed frame. Components keep the precision the recorder gave them: an RGB565
// frame has bits {5, 6, 5} and its red stays 0..31, so no step is invented by rescaling.
struct Frame {
	int width = 0;
	int height = 0;
	std::array<int, 3> bits{ 8, 8, 8 };
	std::vector<std::uint8_t> rgb; // 3 per pixel, rows top to bottom
	int source = 0;                // which input file it came from

	std::uint8_t *pixel(int x, int y)
	{
		return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
	}
	const std::uint8_t *pixel(int x, int y) const
	{
		return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
	}
};

// One little-endian 16-bit pixel into its components at their own precision: 5-6-5 when
// `six` (green has 6 bits), else 5-5-5.
inline void unpack_rgb16(const std::uint8_t *le, bool six, std::uint8_t *out)
{
	unsigned v = le[0] | le[1] << 8;
	out[0] = static_cast<std::uint8_t>(v >> (six ? 11 : 10) & 0x1f);
	out[1] = static_cast<std::uint8_t>(v >> 5 & (six ? 0x3f : 0x1f));
	out[2] = static_cast<std::uint8_t>(v & 0x1f);
}

// An input that cannot be read, worded as "FILE: what is wrong".
class InputError : public std::runtime_error
{
      public:
	using std::runtime_error::runtime_error;
};

// Frames in display order.
class FrameSource
{
      public:
	virtual ~FrameSource() = default;
	// False at the end; throws InputError on a damaged input.
	virtual bool next(Frame &frame) = 0;
};

// A frame-stream file ("FRM1" records) or any video libavformat opens, told by content.
std::unique_ptr<FrameSource> open_frames(const std::string &path);
// Several inputs one after the other; each frame's source is its input's position.
std::unique_ptr<FrameSource> open_frames(const std::vector<std::string> &paths);

} // namespace judge

#endif
