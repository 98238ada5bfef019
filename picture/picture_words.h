// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_WORDS_H
#define SPLASH_PICTURE_WORDS_H

#include "picture_profile.h"

#include <string>

namespace picture
{

// The import report's words for what a picture went through on its way to sRGB and upright,
// said the same by picblock and by the page's maker.

// What an EXIF orientation asks of the stored picture to show it upright, with the tag:
// "turned 90° clockwise (EXIF orientation 6)"; "" for one shown as stored.
std::string turned_words(int orientation);

// The colour space a profile must describe for pixels of that many colour bands.
std::string wanted_space(int colour_bands, bool cmyk);

// Why a profile cannot be used on pixels of the wanted space, or "".
std::string profile_unusable(const ProfileInfo &info, const std::string &wanted);

// "profile "NAME" to sRGB" for a profile used; for a CMYK picture without one, "CMYK to sRGB".
std::string to_srgb(const ProfileInfo *used);

// The note on a profile left out: "profile "NAME" cannot be used (WHY), taken as sRGB".
std::string profile_note(const ProfileInfo &info, const std::string &unusable);

} // namespace picture

#endif
