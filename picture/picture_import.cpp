// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_import.h"

#include "picture_quantize.h"
#include "picture_screen.h"

#include <algorithm>
#include <omp.h>

namespace picture
{

Imported import_picture(const std::string &path, const ImportOptions &options)
{
	// The quantizer's threads spin for their next task once each parallel part ends, and on
	// the screen's 64,000 pixels they wait far more than they work: one thread does it in
	// less wall time and a twentieth of the CPU.
	omp_set_num_threads(1);
	// A stream is read as far as its header allows, a megabyte first: past a block's size, so
	// the size tells a block, and /dev/zero is refused at once.
	InputFile in(path, 0, InputFile::lazily);
	in.read_up_to(1 << 20);
	const std::string &name = in.name();
	// Headers are read within their first 64 MB, however far their offsets point.
	auto read = [&](std::uint64_t at, std::size_t n) {
		// Past them nothing more is copied: a 1 TB box's next box is not looked for.
		if (at < std::uint64_t(64) << 20)
			in.read_up_to(std::min(sat_add(at, n), std::uint64_t(64) << 20));
		return in.read_at(at, n);
	};
	Opened opened = open_picture(read, in.size(), picblock_decoder);
	if (!opened.refusal.empty())
		throw FileError(name, opened.refusal);
	// A 1 TB box or a RIFF of 4 GB, then anything: refused before a byte more is copied.
	if (in.unread() && structure_past_stream_limit(opened.header))
		throw FileError(name, stream_too_long());

	Imported out;
	if (opened.block) {
		out.block = parse_block(name, in.bytes());
		out.figures = name + ": " + taken_as_block;
		return out;
	}
	// A PNG made for the screen is at most 320x200 and a palette: a few hundred KB.
	std::vector<std::uint8_t> bytes;
	if (opened.header.format == Format::png && in.size() <= (std::uint64_t(1) << 20))
		bytes = in.bytes();
	Paletted p;
	Fitted f;
	// An opaque PNG made for this screen needs no fitting; an indexed one keeps its
	// indices and palette order.
	ScreenPng screen =
	    bytes.empty() ? ScreenPng::other : read_screen_png(bytes, p.block, f.rgb);
	if (screen != ScreenPng::other) {
		f.format = Format::png;
		f.width = picture::screen_width, f.height = picture::screen_height; // the screen's
		f.fitting = place(picture::screen_width, picture::screen_height, options.fit).words;
	}
	if (screen == ScreenPng::indexed) {
		f.fitting += std::string(", ") + palette_order_kept;
	} else if (screen == ScreenPng::rgb) {
		p = palette_picture(f.rgb, false, options.background, options.dither);
	} else {
		f = fit_picture(name, in, opened.header, options.fit, options.background);
		p = palette_picture(f.rgb, f.has_background, options.background, options.dither);
	}
	if (f.format == Format::png)
		f.frames = opened.header.png_frames;
	out.notes = f.notes;
	if (!opened.header.note.empty())
		out.notes.push_back(name + ": note: " + opened.header.note);
	if (std::string note = frames_note(opened.header, f.frames); !note.empty())
		out.notes.push_back(name + ": " + note);
	out.figures = name + ": " +
	              figures_line(format_name(f.format), f.width, f.height, f.fitting,
	                           figures(p.block).colours_used, p.quantized, options.dither,
	                           shown_psnr(p.block, f.rgb));
	out.block = p.block;
	return out;
}

} // namespace picture
