#include "preview.h"

#include <gif_lib.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace harness
{

namespace
{

// A file written under a temporary name, renamed over the target once complete.
class Staged
{
      public:
	explicit Staged(const std::string &path) : path_(path), tmp_(path + ".part") {}
	~Staged()
	{
		if (!done_)
			std::remove(tmp_.c_str());
	}
	const std::string &tmp() const
	{
		return tmp_;
	}
	void commit()
	{
		if (std::rename(tmp_.c_str(), path_.c_str()) != 0)
			throw std::runtime_error("cannot rename " + tmp_ + " to " + path_);
		done_ = true;
	}

      private:
	std::string path_, tmp_;
	bool done_ = false;
};

std::string gif_error(int code)
{
	const char *s = GifErrorString(code);
	return s ? s : "unknown GIF error";
}

} // namespace

GifStats write_gif(const RunResult &run, const simpc::Timing &timing, const std::string &path,
                   unsigned step)
{
	if (step < 2) // one frame is 1.43/100 s; players stretch delays under 2/100 s
		throw std::runtime_error("GIF frame step must be at least 2 frames");
	uint64_t first = ~0ull, end = 0;
	for (const FrameSpan &s : run.frames)
		if (s.mode == 0x13) {
			first = std::min(first, s.first);
			end = std::max(end, s.first + s.count);
		}
	if (first >= end)
		throw std::runtime_error("the run shows no mode 13h frame to animate");

	struct Image {
		const FrameSpan *span;
		unsigned delay;
	};
	std::vector<Image> images;
	auto centis = [&](uint64_t frame) {
		return static_cast<unsigned>((frame * timing.frame_ns() + 5000000) / 10000000);
	};
	for (uint64_t f = first; f < end; f += step) {
		const FrameSpan *span = run.frame(f);
		uint64_t next = std::min(f + step, end);
		unsigned delay = centis(next) - centis(f);
		if (!images.empty() && images.back().span == span)
			images.back().delay += delay;
		else
			images.push_back({ span, delay });
	}

	Staged out(path);
	int err = 0;
	// Opened here so the umask decides the mode, not giflib's 0600; giflib closes it.
	int fd = ::open(out.tmp().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
	if (fd < 0)
		throw std::runtime_error("cannot write " + path);
	GifFileType *gif = EGifOpenFileHandle(fd, &err);
	if (!gif) {
		::close(fd);
		throw std::runtime_error("cannot write " + path + ": " + gif_error(err));
	}
	auto fail = [&](const char *what) {
		int code = gif->Error;
		EGifCloseFile(gif, nullptr);
		throw std::runtime_error("cannot write " + path + " (" + what +
		                         "): " + gif_error(code));
	};
	EGifSetGifVersion(gif, true);
	if (EGifPutScreenDesc(gif, simpc::kScreenWidth, simpc::kScreenHeight, 8, 0, nullptr) ==
	    GIF_ERROR)
		fail("screen");
	const GifByteType loop[] = { 1, 0, 0 }; // repeat for ever
	if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
	    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
	    EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR ||
	    EGifPutExtensionTrailer(gif) == GIF_ERROR)
		fail("loop");

	unsigned total = 0;
	for (const Image &im : images) {
		GraphicsControlBlock gcb{};
		gcb.DisposalMode = DISPOSE_DO_NOT;
		gcb.DelayTime = static_cast<int>(im.delay);
		gcb.TransparentColor = NO_TRANSPARENT_COLOR;
		GifByteType ext[4];
		EGifGCBToExtension(&gcb, ext);
		if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR)
			fail("delay");

		GifColorType colors[256];
		for (int i = 0; i < 256; i++) {
			colors[i].Red = simpc::dac_to_8bit(im.span->dac[i * 3]);
			colors[i].Green = simpc::dac_to_8bit(im.span->dac[i * 3 + 1]);
			colors[i].Blue = simpc::dac_to_8bit(im.span->dac[i * 3 + 2]);
		}
		ColorMapObject *map = GifMakeMapObject(256, colors);
		int r = EGifPutImageDesc(gif, 0, 0, simpc::kScreenWidth, simpc::kScreenHeight,
		                         false, map);
		GifFreeMapObject(map);
		if (r == GIF_ERROR)
			fail("image");
		std::vector<GifPixelType> pixels = run.snapshots.at(im.span->snapshot);
		for (int y = 0; y < simpc::kScreenHeight; y++)
			if (EGifPutLine(gif, pixels.data() + y * simpc::kScreenWidth,
			                simpc::kScreenWidth) == GIF_ERROR)
				fail("pixels");
		total += im.delay;
	}
	if (EGifCloseFile(gif, &err) == GIF_ERROR)
		throw std::runtime_error("cannot finish " + path + ": " + gif_error(err));
	out.commit();
	return { static_cast<unsigned>(end - first), static_cast<unsigned>(images.size()), total };
}

void write_png(const std::vector<uint8_t> &rgb, int width, int height, const std::string &path)
{
	if (rgb.size() != static_cast<size_t>(width) * height * 3)
		throw std::runtime_error("no screen to write to " + path);
	Staged out(path);
	FILE *f = std::fopen(out.tmp().c_str(), "wb");
	if (!f)
		throw std::runtime_error("cannot write " + path);
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	if (!info || setjmp(png_jmpbuf(png))) {
		png_destroy_write_struct(&png, &info);
		std::fclose(f);
		throw std::runtime_error("cannot write " + path + ": libpng failed");
	}
	png_init_io(png, f);
	png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
	             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (int y = 0; y < height; y++)
		png_write_row(png, rgb.data() + static_cast<size_t>(y) * width * 3);
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	if (std::fclose(f) != 0)
		throw std::runtime_error("cannot finish " + path);
	out.commit();
}

} // namespace harness
