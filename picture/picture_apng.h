#ifndef SPLASH_PICTURE_APNG_H
#define SPLASH_PICTURE_APNG_H

#include "file_read.h"

namespace picture
{

// How many pictures a PNG holds: the frames its animation control names before the pixels,
// its still picture counted first when the animation leaves it out; 1 for a PNG that is not
// animated. Decoders show the still picture alone.
int png_frames(const InputFile &in);

} // namespace picture

#endif
