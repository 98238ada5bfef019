// The fitting, with the image library and its hundred shared libraries behind it, as a module
// that picblock loads only for a picture that needs it: a 320x200 PNG starts in a few ms.
#include "picture_fit.h"

extern "C" void splash_fit_picture(const std::string &path, const std::vector<std::uint8_t> &bytes,
                                   picture::Fit fit, std::uint32_t background, picture::Fitted &out)
{
	out = picture::fit_picture(path, bytes, fit, background);
}
