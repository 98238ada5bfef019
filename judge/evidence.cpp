// SPDX-License-Identifier: GPL-3.0-or-later
// PNG copies of the frames a bad verdict names.
#include "evidence.h"

#include "png_write.h"

namespace judge
{

void write_frame_png(const std::string &path, const Frame &frame)
{
	// Each component scaled from the frame's own precision to 8 bits.
	std::vector<std::uint8_t> rgb(frame.rgb.size());
	for (std::size_t i = 0; i < rgb.size(); i++) {
		int max = (1 << frame.bits[i % 3]) - 1;
		rgb[i] = static_cast<std::uint8_t>((frame.rgb[i] * 255 + max / 2) / max);
	}
	write_rgb_png(path, rgb, frame.width, frame.height);
}

} // namespace judge
