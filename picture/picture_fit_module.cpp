// The fitting, with the image library and its hundred shared libraries behind it, as a module
// that picblock carries inside itself and loads only for a picture that needs it: binding the
// library's symbols takes the dynamic loader some 30 ms, more than a screen PNG's whole import.
#include "picture_fit.h"

extern "C" void splash_fit_picture(const std::string &path, const InputFile &in, picture::Fit fit,
                                   std::uint32_t background, picture::Fitted &out)
{
	out = picture::fit_picture(path, in, fit, background);
}
