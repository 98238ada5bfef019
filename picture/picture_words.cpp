// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_words.h"

namespace picture
{

namespace
{

// Words the turning and colour conversion of a picture for a report. The space named by
// wanted_space is what profile_unusable compares against, and its non-empty answer is the reason
// profile_note puts in brackets.
std::string profile_name(const ProfileInfo &info)
{
	return info.name.empty() ? "embedded profile" : "profile \"" + info.name + "\"";
}

} // namespace

std::string turned_words(int orientation)
{
	// Indexed by the orientation itself, so the two empty slots keep 2 to 8 in place.
	static const char *const words[] = {
		"",
		"",
		"mirrored",
		"turned 180°",
		"turned 180° and mirrored",
		"turned 90° clockwise and mirrored",
		"turned 90° clockwise",
		"turned 90° anticlockwise and mirrored",
		"turned 90° anticlockwise",
	};
	if (orientation < 2 || orientation > 8)
		return "";
	return words[orientation] + std::string(" (EXIF orientation ") +
	       std::to_string(orientation) + ")";
}

std::string wanted_space(int colour_bands, bool cmyk)
{
	// The flag outranks the count: 4 bands without it give "RGB", 2 give "GRAY".
	return cmyk ? "CMYK" : colour_bands >= 3 ? "RGB" : "GRAY";
}

std::string profile_unusable(const ProfileInfo &info, const std::string &wanted)
{
	if (!info.broken.empty())
		return info.broken;
	// An exact text match, so info.space must be spelled as wanted_space spells it.
	if (info.space != wanted)
		return "a " + info.space + " profile on " + wanted + " pixels";
	return "";
}

std::string to_srgb(const ProfileInfo *used)
{
	return (used ? profile_name(*used) : std::string("CMYK")) + " to sRGB";
}

std::string profile_note(const ProfileInfo &info, const std::string &unusable)
{
	return profile_name(info) + " cannot be used (" + unusable + "), taken as sRGB";
}

} // namespace picture
