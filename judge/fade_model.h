// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_FADE_MODEL_H
#define SPLASH_JUDGE_FADE_MODEL_H

#include "dac_array.h"
#include "fade_schedule.h"
#include "picture_block.h"
#include "profiles.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace judge
{

// Palette states a frame can show: fade in step k (0..FADE_STEPS; step 0 is black) and fade
// out step j (0..FADE_STEPS; step 0 is the DAC's read-back, before the first step).
constexpr int state_count = 2 * (FADE_STEPS + 1);
using StateSet = std::bitset<state_count>;

constexpr int in_state(int k)
{
	return k;
}
constexpr int out_state(int j)
{
	return FADE_STEPS + 1 + j;
}

// The picture and every palette its fades upload.
class FadeModel
{
      public:
	explicit FadeModel(const picture::Block &block);

	const picture::Block &block() const
	{
		return block_;
	}
	// Palette indices the pixels use, ascending.
	const std::vector<int> &used() const
	{
		return used_;
	}
	// 6-bit red, green, blue of palette index i in a state.
	const std::uint8_t *colour(int state, int i) const
	{
		return &palettes_[state][3 * i];
	}
	// Largest used component: the last fade step, in or out, told apart.
	int top() const
	{
		return top_;
	}

      private:
	picture::Block block_;
	std::vector<int> used_;
	std::vector<DacArray> palettes_;
	int top_ = 0;
};

} // namespace judge

#endif
