// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_PROFILES_H
#define SPLASH_JUDGE_PROFILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace judge
{

// What one recorder may show beyond the exact sequence; every allowance has a bound.
struct Profile {
	std::string name;
	// Frames of the expected sequence that may be missing, or shown garbled (neither black
	// nor the picture), right after a change of frame size or at the start of an input file:
	// a recorder restarting after a mode change. The black before the fade in counts as one.
	int mode_change_loss = 0;
	// Times a fade step may be shown on a second frame in place of the next step.
	int lagged_steps = 0;
	// Frames by which the read-back may come later than the first frame after the key.
	int key_latency = 0;
	// Why, for splash-judge --help.
	std::string why;
};

const std::vector<Profile> &profiles();
// Null when there is no such row.
const Profile *find_profile(const std::string &name);
// "exact, dosbox, ..." for messages.
std::string profile_names();

} // namespace judge

#endif
