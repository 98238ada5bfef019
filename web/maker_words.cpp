// The import report's words on a picture's orientation and colour profile, for the page's
// maker: the very functions picblock says them with, compiled to WebAssembly.
#include "picture_profile.h"
#include "picture_words.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{

std::vector<std::uint8_t> profile_in;
std::string done_out, note_out, turned_out;

} // namespace

extern "C" {

// Where the worker puts an embedded profile's bytes, room for `size` of them.
std::uint8_t *maker_profile_in(std::size_t size)
{
	profile_in.assign(size, 0);
	return profile_in.data();
}

// The profile in maker_profile_in on pixels of that many colour bands (4 for CMYK): what was
// done to reach sRGB, or else the note on why it was not used. Each a C string, or empty.
void maker_profile_words(int colour_bands)
{
	bool cmyk = colour_bands == 4;
	picture::ProfileInfo info = picture::profile_info(profile_in.data(), profile_in.size());
	std::string unusable =
	    profile_in.empty()
	        ? ""
	        : picture::profile_unusable(info, picture::wanted_space(colour_bands, cmyk));
	bool used = !profile_in.empty() && unusable.empty();
	done_out = used || cmyk ? picture::to_srgb(used ? &info : nullptr) : "";
	note_out = unusable.empty() ? "" : picture::profile_note(info, unusable);
}

const char *maker_profile_done()
{
	return done_out.c_str();
}

const char *maker_profile_note()
{
	return note_out.c_str();
}

const char *maker_turned_words(int orientation)
{
	turned_out = picture::turned_words(orientation);
	return turned_out.c_str();
}

} // extern "C"
