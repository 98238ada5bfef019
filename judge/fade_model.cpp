// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes the two fades show, computed from the picture block.
#include "fade_model.h"

#include <algorithm>

namespace judge
{

FadeModel::FadeModel(const picture::Block &block) : block_(block), palettes_(state_count)
{
	std::array<bool, VGA_DAC_ENTRIES> seen{};
	for (std::uint8_t p : block.pixels)
		seen[p] = true;
	for (int i = 0; i < VGA_DAC_ENTRIES; i++)
		if (seen[i])
			used_.push_back(i);

	// The fade out starts from the DAC's read-back, which gives back what was written.
	const DacArray &start = block.palette;
	for (int b = 0; b < VGA_DAC_BYTES; b++)
		if (seen[b / 3])
			top_ = std::max<int>(top_, start[b]);
	for (int k = 0; k <= FADE_STEPS; k++) {
		for (int b = 0; b < VGA_DAC_BYTES; b++) {
			palettes_[in_state(k)][b] = std::min<std::uint8_t>(block.palette[b], k);
			palettes_[out_state(k)][b] =
			    static_cast<std::uint8_t>(std::max(start[b] - k, 0));
		}
	}
}

} // namespace judge
