// The recorders the judge knows, each with what it may show beyond the exact sequence.
#include "profiles.h"

namespace framejudge
{

const std::vector<Profile> &profiles()
{
	static const std::vector<Profile> table = {
		{ "exact", 0, 0, 0, 0, nullptr,
		  "the simulated PC renders every frame from the DAC and delivers keys at a frame "
		  "start: nothing allowed" },
		{ "dosbox", 3, 1, 1, 0, nullptr,
		  "DOSBox 0.74 restarts its capture at a mode change and may lose up to 3 frames, "
		  "shows one step a frame late (63 twice for 64), and its keyboard may take a "
		  "frame" },
		{ "dosbox-x-wasm", 2, 0, 2, 0, nullptr,
		  "frames come from the frame callback, the first after a mode change may be "
		  "missed; "
		  "keys go through the emulated keyboard queue, up to 2 frames" },
		{ "dosbox-wasm", 2, 0, 2, 0, nullptr,
		  "as dosbox-x-wasm: callback frames, a mode change may cost 2, keys up to 2 "
		  "frames" },
		{ "browser", 3, 0, 3, 0, nullptr,
		  "frames taken from the page's canvas at each emulator frame; the page may miss "
		  "the first frames of a mode and delay a key by up to 3 frames" },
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
