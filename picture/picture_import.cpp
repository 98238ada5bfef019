#include "picture_import.h"

#include "picture_palette.h"
#include "picture_screen.h"

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <stdexcept>
#include <unistd.h>

namespace picture
{

namespace
{

using FitFunction = void (*)(const std::string &, const std::vector<std::uint8_t> &, Fit,
                             std::uint32_t, Fitted &);

// picture_fit.so beside the running program.
FitFunction fitter()
{
	static FitFunction fit = nullptr;
	if (fit)
		return fit;
	char exe[4096];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	std::string dir = n > 0 ? std::string(exe, std::size_t(n)) : std::string(".");
	std::string module = dir.substr(0, dir.rfind('/') + 1) + "picture_fit.so";
	void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle)
		fit = reinterpret_cast<FitFunction>(dlsym(handle, "splash_fit_picture"));
	if (!fit)
		throw std::runtime_error("cannot load the picture decoder: " +
		                         std::string(dlerror()));
	return fit;
}

} // namespace

Imported import_picture(const std::string &path, const ImportOptions &options)
{
	std::vector<std::uint8_t> bytes = read_whole_file(path);
	if (bytes.empty())
		throw FileError(path, "is empty");
	Imported out;
	Paletted p;
	Fitted f;
	// An opaque PNG made for this screen needs no fitting; an indexed one keeps its
	// indices and palette order.
	ScreenPng screen = read_screen_png(bytes, p.block, f.rgb);
	if (screen != ScreenPng::other) {
		f.format = "PNG";
		f.width = width;
		f.height = height;
		f.fitting = "pixel for pixel";
	}
	if (screen == ScreenPng::indexed) {
		f.fitting += ", palette order kept";
	} else if (screen == ScreenPng::rgb) {
		p = palette_picture(f.rgb, false, options.background, options.dither);
	} else {
		fitter()(path, bytes, options.fit, options.background, f);
		p = palette_picture(f.rgb, f.has_background, options.background, options.dither);
	}
	if (f.frames > 1)
		out.notes.push_back(path + ": animated GIF of " + std::to_string(f.frames) +
		                    " frames: the first is used, the other " +
		                    std::to_string(f.frames - 1) + " left out");
	double psnr = shown_psnr(p.block, f.rgb);
	char db[32];
	if (std::isinf(psnr))
		std::snprintf(db, sizeof db, "exact");
	else
		std::snprintf(db, sizeof db, "%.2f dB", psnr);
	out.figures =
	    path + ": " + f.format + " " + std::to_string(f.width) + "x" +
	    std::to_string(f.height) + ", " + f.fitting + ", " +
	    std::to_string(figures(p.block).colours_used) + " colours " +
	    (p.quantized ? options.dither ? "(quantized, dithered)" : "(quantized)" : "(exact)") +
	    ", PSNR " + db;
	out.block = p.block;
	return out;
}

} // namespace picture
