// SPDX-License-Identifier: GPL-3.0-or-later
// The recorders the judge knows, each with what it may show beyond the exact sequence.
#include "profiles.h"

namespace judge
{

// Keeps the recorder allowances in one table, built on first use and never changed afterwards.
// Lookup by name and the list of names both walk it, so a new row is found and listed without
// further code, in table order.
const std::vector<Profile> &profiles()
{
	// The numbers are mode_change_loss, lagged_steps and key_latency, in that order. A loss covers
	// the whole recording's mode changes as the reason itemises them: 3 + 1 = 4 for dosbox, 4 + 1
	// = 5 for browser.
	static const std::vector<Profile> table = {
		{ "exact", 0, 0, 0,
		  "the simulated PC renders every frame from the DAC and delivers keys at a frame "
		  "start: nothing allowed" },
		// Measured on DOSBox's ZMBV capture.
		{ "dosbox", 4, 1, 1,
		  "DOSBox 0.74 draws 50 ms after a mode change in the old geometry: the blackout "
		  "and steps 1-2 into 13h (3), the last step out of it (1), which count as one "
		  "change when no capture file starts between them (a key during the fade in); "
		  "one step may show a frame late (63 twice for 64); its keyboard takes up to a "
		  "frame" },
		{ "dosbox-x-wasm", 0, 0, 1,
		  "every emulated frame recorded, those drawn unchanged filled in from the "
		  "emulated clock; the emulator takes the key at its next event poll, up to a "
		  "frame late" },
		{ "dosbox-wasm", 1, 0, 1,
		  "every emulated frame recorded; DOSBox loads the text palette at once but sets "
		  "up the text geometry 50 ms late, so the last fade out step shows video memory "
		  "in the text palette; the key up to a frame late" },
		{ "browser", 5, 0, 1,
		  "every emulated frame read from the page's canvas; a second run's first 13h "
		  "frames in text geometry, DOSBox's 50 ms resize delay (4), and the switch back, "
		  "in the same geometry (1); frames are stamped in whole ms just after the retrace "
		  "that ends them, so a key in the middle of a frame shows its read-back a frame "
		  "late" },
	};
	return table;
}

const Profile *find_profile(const std::string &name)
{
	// The name must match exactly, case included. The pointer returned refers to the static table
	// and must not be freed.
	for (const Profile &p : profiles())
		if (p.name == name)
			return &p;
	return nullptr;
}

std::string profile_names()
{
	std::string s;
	for (const Profile &p : profiles())
		s += (s.empty() ? "" : ", ") + p.name;
	return s;
}

} // namespace judge
