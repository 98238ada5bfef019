// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview.h"

#include <gif_lib.h>

#include <algorithm>
#include <stdexcept>

#include "atomic_file.h"
#include "pcdefs.h"

namespace harness
{

namespace
{

// Samples a run's mode 13h stretch every few frames, merges neighbouring samples of one span and
// encodes the rest as an animated GIF. giflib hands its output to gif_to_memory, which appends it
// to a vector reached through UserData, so that vector must outlive the handle. The path is
// written only once giflib has closed without error.
std::string gif_error(int code)
{
	const char *s = GifErrorString(code);
	return s ? s : "unknown GIF error";
}

// Returning the full length tells giflib that every byte was taken; a smaller count would be a
// write error.
int gif_to_memory(GifFileType *gif, const GifByteType *data, int length)
{
	auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
	out->insert(out->end(), data, data + length);
	return length;
}

} // namespace

GifStats write_gif(const RunResult &run, const simpc::Timing &timing, const std::string &path,
                   unsigned step)
{
	if (step < 2) // one frame is 1.43/100 s; players stretch delays under 2/100 s
		throw std::runtime_error("GIF frame step must be at least 2 frames");
	// These starting values leave first >= end when no span is in mode 13h, which the check after
	// the loop relies on.
	uint64_t first = ~0ull, end = 0;
	for (const FrameSpan &s : run.frames)
		if (s.mode == VIDEO_MODE_VGA_320X200) {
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
	// Rounds a frame's start time, not its length, so errors do not add up. At 14.3 ms a frame,
	// frames 0, 2, 4, 6 and 8 start at 0, 3, 6, 9 and 11, giving delays of 3, 3, 3 and 2.
	auto centis = [&](uint64_t frame) {
		return static_cast<unsigned>((frame * timing.frame_ns() + 5000000) / 10000000);
	};
	for (uint64_t f = first; f < end; f += step) {
		const FrameSpan *span = run.frame(f);
		uint64_t next = std::min(f + step, end);
		unsigned delay = centis(next) - centis(f);
		// The same span means the same picture, so the previous image is just held longer.
		if (!images.empty() && images.back().span == span)
			images.back().delay += delay;
		else
			images.push_back({ span, delay });
	}

	std::vector<uint8_t> encoded;
	int err = 0;
	GifFileType *gif = EGifOpen(&encoded, gif_to_memory, &err);
	if (!gif)
		throw std::runtime_error("cannot write " + path + ": " + gif_error(err));
	auto fail = [&](const char *what) {
		// The code must be read first, as closing frees the handle.
		int code = gif->Error;
		EGifCloseFile(gif, nullptr);
		throw std::runtime_error("cannot write " + path + " (" + what +
		                         "): " + gif_error(code));
	};
	// Must precede the screen descriptor, which writes the signature; the loop and delay
	// extensions need GIF89.
	EGifSetGifVersion(gif, true);
	if (EGifPutScreenDesc(gif, VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT, 8, 0, nullptr) == GIF_ERROR)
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
		// A graphics control block applies to the image after it, so it goes out before the
		// descriptor.
		if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR)
			fail("delay");

		GifColorType colors[VGA_DAC_ENTRIES];
		for (int i = 0; i < VGA_DAC_ENTRIES; i++) {
			colors[i].Red = dac_to_8bit(im.span->dac[i * 3]);
			colors[i].Green = dac_to_8bit(im.span->dac[i * 3 + 1]);
			colors[i].Blue = dac_to_8bit(im.span->dac[i * 3 + 2]);
		}
		ColorMapObject *map = GifMakeMapObject(VGA_DAC_ENTRIES, colors);
		int r =
		    EGifPutImageDesc(gif, 0, 0, VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT, false, map);
		// Freed before the result is tested, so the failure path does not leak it; giflib keeps
		// its own copy.
		GifFreeMapObject(map);
		if (r == GIF_ERROR)
			fail("image");
		// A copy, because EGifPutLine takes a non-const pointer and run must stay unchanged.
		std::vector<GifPixelType> pixels = run.snapshots.at(im.span->snapshot);
		for (int y = 0; y < VGA_MODE13_HEIGHT; y++)
			if (EGifPutLine(gif, pixels.data() + y * VGA_MODE13_WIDTH,
			                VGA_MODE13_WIDTH) == GIF_ERROR)
				fail("pixels");
		total += im.delay;
	}
	if (EGifCloseFile(gif, &err) == GIF_ERROR)
		throw std::runtime_error("cannot finish " + path + ": " + gif_error(err));
	write_file_atomically(path, encoded);
	return { static_cast<unsigned>(end - first), static_cast<unsigned>(images.size()), total };
}

} // namespace harness
