// The recorders the judge knows, each with what it may show beyond the exact sequence.
#include "profiles.h"

namespace framejudge
{

const std::vector<Profile> &profiles()
{
	static const std::vector<Profile> table = {
		{ "exact", 0, 0, 0, nullptr,
		  "the simulated PC renders every frame from the DAC and delivers keys at a frame "
		  "start: nothing allowed" },
		// DOSBox 0.74 sets up the new geometry 50 ms after a mode change (3.5 frames at
		// 70 Hz) and draws up to 4 frames the old way. Measured on its ZMBV capture: the
		// switch to 13h costs at most the blackout and steps 1-2 (3), the switch back
		// the last step's frame (1); with no capture file started between them (a key
		// during the fade in) both count as one change: 4. Keys: the read-back came one
		// frame after the key's frame in every run seen.
		{ "dosbox", 4, 1, 1, nullptr,
		  "DOSBox 0.74 draws 50 ms after a mode change in the old geometry: the "
		  "blackout and steps 1-2 into 13h, the last step out of it, up to 4 frames in "
		  "all; one step may show a frame late (63 twice for 64); its keyboard takes up "
		  "to a frame" },
		// tests/emulators/run.mjs writes every emulated frame (those the emulator drew
		// unchanged and did not send, again from its emulated clock), so nothing is lost
		// to recording. The key's frame comes from that clock when Node hands the key
		// over; the emulator takes it at its next event poll, which can fall past the end
		// of that frame: one frame (seen 0 in every run). DOSBox-X switches modes at once:
		// every run exact. DOSBox loads the text palette at once but sets up the text
		// geometry 50 ms late, so the frame that would show the black last fade out step
		// shows video memory in the text palette instead: 1, in every run.
		{ "dosbox-x-wasm", 0, 0, 1, nullptr,
		  "every emulated frame recorded; the emulator may take the key a frame late" },
		{ "dosbox-wasm", 1, 0, 1, nullptr,
		  "every emulated frame recorded; the last fade out step is lost to the switch to "
		  "text mode, which DOSBox draws 50 ms late; the key up to a frame late" },
		// tests/web reads every frame back from the page's canvas right after the page
		// draws it, and puts back those the emulator drew unchanged from the emulated clock
		// the worker stamps on each frame it sends. On the page's second run the text
		// screen is still up when SPLASH.EXE sets mode 13h, and DOSBox shows its first
		// frames in the old geometry until its 50 ms resize delay is over: at most 4 frames
		// at 70 Hz, as the dosbox row (seen 1-3). The switch back to text comes in the last
		// fade out step's frame, in the same geometry, so its 1 counts with them: 5. The
		// key is stamped with the emulated clock as the worker receives it, a frame with
		// the clock as the worker sends it, just after the retrace that ends it; the test
		// counts the key from the first frame stamped over 2 ms later (the clock counts
		// whole ms). A key in the middle of a frame then shows its read-back a frame late.
		{ "browser", 5, 0, 1, nullptr,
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

} // namespace framejudge
