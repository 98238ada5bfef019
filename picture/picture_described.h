// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_DESCRIBED_H
#define SPLASH_PICTURE_DESCRIBED_H

#include "file_read.h"

#include <cstdint>
#include <string>
#include <vector>

namespace picture
{

// The colour a file describes without an ICC profile, as the profile that stands for it:
// empty when the file says sRGB or nothing. `words` name it in the report ("PNG gAMA 1.00");
// `note` says what was done beyond a conversion (a tone mapping), or "".
struct Described {
	std::vector<std::uint8_t> icc;
	std::string words;
	std::string note;
};

// A PNG's gAMA and cHRM, read by libpng, used as libpng and browsers use them: only when no
// iCCP or sRGB chunk is present. `colours` is 1 for a grey picture, 3 for RGB.
Described png_described(const InputFile &in, int colours);

// The colour primaries and transfer of a HEIF's nclx colour box, as numbered by H.273. PQ
// and HLG are tone-mapped to SDR on the way.
Described cicp_described(int primaries, int transfer);

// A HEIF's nclx colour box, read by libheif from the file's bytes; false when it has none.
bool heif_cicp(const InputFile &in, int &primaries, int &transfer);

} // namespace picture

#endif
