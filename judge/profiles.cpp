// The recorders the judge knows, each with what it may show beyond the exact sequence.
#include "profiles.h"

namespace judge
{

const std::vector<Profile> &profiles()
{
	static const std::vector<Profile> table = {
		{ "exact", 0, 0, 0,
		  "the simulated PC renders every frame from the DAC and delivers keys at a frame "
		  "start: nothing allowed" },
		// The bounds as measured on DOSBox's ZMBV capture: a new capture file starts at
		// each mode change, so a key during the fade in, with no file started between the
		// two changes, counts both as one: 3 + 1.
		{ "dosbox", 4, 1, 1,
		  "DOSBox 0.74 draws 50 ms after a mode change in the old geometry: the "
		  "blackout and steps 1-2 into 13h, the last step out of it, up to 4 frames in "
		  "all; one step may show a frame late (63 twice for 64); its keyboard takes up "
		  "to a frame" },
		// tests/emulators/run.mjs fills in the frames the emulator drew unchanged from its
		// emulated clock. The key's frame is that clock's when Node hands the key over; the
		// emulator takes it at its next event poll, which can fall in the next frame.
		{ "dosbox-x-wasm", 0, 0, 1,
		  "every emulated frame recorded; the emulator may take the key a frame late" },
		// DOSBox loads the text palette at once but sets up the text geometry 50 ms late:
		// the frame of the last step shows video memory in the text palette.
		{ "dosbox-wasm", 1, 0, 1,
		  "every emulated frame recorded; the last fade out step is lost to the switch to "
		  "text mode, which DOSBox draws 50 ms late; the key up to a frame late" },
		// tests/web reads each frame back from the page's canvas and fills in the unchanged
		// ones from the clock the worker stamps on each frame. On the page's second run
		// the text screen is still up when 13h is set: DOSBox's 50 ms resize delay, as in
		// the dosbox row. The switch back lands in the same geometry, so it counts with
		// them. A frame is stamped just after the retrace that ends it and the clock counts
		// whole ms, so a key in the middle of a frame shows its read-back a frame late.
		{ "browser", 5, 0, 1,
		  "every emulated frame read from the page's canvas; a second run's first 13h "
		  "frames in text geometry (4) and the switch back (1); the key up to a frame "
		  "late" },
	};
	return table;
}

const Profile *find_profile(const std::string &name)
{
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
