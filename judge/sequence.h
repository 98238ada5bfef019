// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_SEQUENCE_H
#define SPLASH_JUDGE_SEQUENCE_H

#include "classify.h"

#include <string>
#include <vector>

namespace judge
{

// Follows the frames through the one sequence a good run shows:
//   (other | black)* black+ in(1) .. in(FADE_STEPS) full* read-back out(1) .. out(FADE_STEPS)
//   (black | other)*
// every fade step on exactly one frame, with only the profile's allowances beyond that.
class Sequence
{
      public:
	// key_frame: index of the first frame after the key was given, or -1.
	Sequence(const FadeModel &model, const Profile &profile, long key_frame);

	// mode_change: the frame's size differs from the last one, or it starts an input.
	// False once no good run can contain the frames so far; failure() then says why.
	bool feed(const Look &look, bool mode_change);
	// After the last frame: false when the run stopped short of text mode.
	bool finish();

	const std::string &failure() const
	{
		return failure_;
	}
	long failed_frame() const
	{
		return failed_frame_;
	}
	// "312 frames: other 40, black 3, fade in 1-63 (63 frames), ..." for a good run.
	std::string summary() const;

	struct Pos {
		int item = 0;
		int count = 0; // frames a loop took, up to its minimum
		int lags = 0;
		int lost = 0;
		int lost_here = 0; // since the last mode change
		long mark = -1;    // frame that showed the last fade in step
		int parent = -1;
		int took = -1; // item that took this frame
	};

      private:
	int min_count(int item) const;
	bool is_loop(int item) const;
	bool accepts(int item, const Look &look) const;
	std::vector<Pos> closure(std::vector<Pos> ps) const;
	// One frame of the sequence lost after a mode change; false when none may be.
	bool skip(const Pos &p, Pos &q) const;
	std::string diagnose(const std::vector<Pos> &cur, const Look &look) const;
	std::string expected(const Pos &p) const;

	const FadeModel &model_;
	const Profile &profile_;
	long key_frame_;
	long frame_ = 0;
	long since_change_ = 0;
	std::vector<std::vector<Pos>> history_;
	std::vector<Kind> kinds_;
	std::vector<Pos> current_;
	int end_pos_ = -1;
	std::string failure_;
	long failed_frame_ = -1;
	bool low_precision_ = false;
};

} // namespace judge

#endif
