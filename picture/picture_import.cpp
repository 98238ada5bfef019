#include "picture_import.h"

#include "picture_apng.h"
#include "picture_palette.h"
#include "picture_screen.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

extern "C" const char splash_fit_module[], splash_fit_module_end[];

namespace picture
{

namespace
{

using FitFunction = void (*)(const std::string &, const InputFile &, Fit, std::uint32_t, Fitted &);

// The module carried in this program, written to an unnamed memory file and loaded from there:
// nothing is looked for beside the program, wherever it is copied or installed.
FitFunction fitter()
{
	static FitFunction fit = nullptr;
	if (fit)
		return fit;
	int fd = memfd_create("picture_fit.so", MFD_CLOEXEC);
	if (fd < 0)
		throw std::runtime_error(std::string("cannot load the picture decoder: ") +
		                         std::strerror(errno));
	std::size_t size = std::size_t(splash_fit_module_end - splash_fit_module);
	for (std::size_t done = 0; done < size;) {
		ssize_t n = write(fd, splash_fit_module + done, size - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			close(fd);
			throw std::runtime_error(std::string("cannot load the picture decoder: ") +
			                         std::strerror(n < 0 ? errno : EIO));
		}
		done += std::size_t(n);
	}
	std::string name = "/proc/self/fd/" + std::to_string(fd);
	void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
	close(fd); // the mapping keeps the module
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
	InputFile in(path);
	const std::string &name = in.name();
	if (in.size() == 0)
		throw FileError(name, "is empty");
	// A PNG made for the screen is at most 320x200 and a palette: a few hundred KB.
	std::vector<std::uint8_t> bytes;
	if (in.size() <= (std::uint64_t(1) << 20))
		bytes = in.bytes();
	Imported out;
	Paletted p;
	Fitted f;
	// An opaque PNG made for this screen needs no fitting; an indexed one keeps its
	// indices and palette order.
	ScreenPng screen =
	    bytes.empty() ? ScreenPng::other : read_screen_png(bytes, p.block, f.rgb);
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
		fitter()(name, in, options.fit, options.background, f);
		p = palette_picture(f.rgb, f.has_background, options.background, options.dither);
	}
	if (f.format == "PNG")
		f.frames = png_frames(in);
	out.notes = f.notes;
	if (f.frames > 1)
		out.notes.push_back(name + ": animated " + f.format + " of " +
		                    std::to_string(f.frames) +
		                    " frames: the first is used, the other " +
		                    std::to_string(f.frames - 1) + " left out");
	double psnr = shown_psnr(p.block, f.rgb);
	char db[32];
	if (std::isinf(psnr))
		std::snprintf(db, sizeof db, "exact");
	else
		std::snprintf(db, sizeof db, "%.2f dB", psnr);
	out.figures =
	    name + ": " + f.format + " " + std::to_string(f.width) + "x" +
	    std::to_string(f.height) + ", " + f.fitting + ", " +
	    std::to_string(figures(p.block).colours_used) + " colours " +
	    (p.quantized ? options.dither ? "(quantized, dithered)" : "(quantized)" : "(exact)") +
	    ", PSNR " + db;
	out.block = p.block;
	return out;
}

} // namespace picture
