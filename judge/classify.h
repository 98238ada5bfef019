// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_CLASSIFY_H
#define SPLASH_JUDGE_CLASSIFY_H

#include "fade_model.h"
#include "frame.h"

#include <string>
#include <vector>

namespace judge
{

enum class Kind {
	black,   // every pixel black, at any size
	picture, // the picture in one palette state (or several the frame cannot tell apart)
	torn,    // bands of rows in different states
	foreign, // the picture's pixels in a palette that is no fade step
	other,   // anything else: text mode, a prompt, a picture of another size
};

struct Band {
	int first_row = 0;
	int last_row = 0;
	StateSet states;
};

struct Look {
	Kind kind = Kind::other;
	bool picture_size = false; // 320x200 once doubled pixels are reduced
	StateSet states;           // states consistent with the whole frame
	std::vector<Band> bands;   // torn frames only
	std::array<int, 3> bits{ 8, 8, 8 };
};

// Collapses a frame whose pixels are doubled (640x400, 320x400, ...) to 320x200; false
// when its size is no multiple of that or its blocks are not of one colour.
bool reduce_to_picture(const Frame &frame, Frame &out);

// Compares the frame's components with 6-bit values at the frame's own precision.
class Classifier
{
      public:
	explicit Classifier(const FadeModel &model);
	Look classify(const Frame &frame);

      private:
	static bool same(int channel_bits, int shown, int value);
	StateSet states_for(int index, const std::uint8_t *shown, const std::array<int, 3> &bits);

	const FadeModel &model_;
	Frame reduced_;
};

// "fade in step 12", "black", "the full picture", "fade in steps 12-13", ...
std::string describe(const StateSet &states);
std::string describe(const Look &look);

} // namespace judge

#endif
