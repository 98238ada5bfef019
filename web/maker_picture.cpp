// SPDX-License-Identifier: GPL-3.0-or-later
// The picture rules for the page's worker, compiled to WebAssembly from the same core picblock
// compiles: the file opened and refused from its header, the size the browser is asked to
// decode, where the decoded picture goes, the part of it that shows, its fitting, and the
// figures line. The worker only hands over the file and the decoded pixels. A C++ exception
// never leaves this file: a call that fails leaves its words for maker_failure.
#include "maker_quantizer.h"
#include "maker_resize.h"
#include "picture_jpeg_check.h"
#include "picture_part.h"
#include "picture_profile.h"
#include "picture_rules.h"
#include "picture_screen.h"
#include "picture_words.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace
{

std::vector<std::uint8_t> file;
std::vector<std::uint8_t> text_in(16);
picture::Opened opened;
picture::Fit fit = picture::Fit::contain;
picture::Placement placement;
picture::Size given{ 0, 0 }, decode_to{ 0, 0 };
// The EXIF orientation the core turns the picture by, read by the rules alone: the browser
// is asked to decode a JPEG as stored. 1 for any other format, which the browser turns.
int turn = 1;
// The part of the decoded picture the worker hands over: left, top, width, height.
int part[4];
std::string said, failure;
// Rows of the decoded picture on their way to the fitting, this many at a time.
constexpr int strip_rows = 256;
std::vector<std::uint8_t> strip;
// The file's ICC profile as stored, then inflated where it is kept deflated, and what
// became of it: the words for its way to sRGB, or the note on why it was left out.
picture::StoredProfile stored;
std::vector<std::uint8_t> profile;
std::string profile_done, profile_note;

std::vector<std::uint8_t> read_file(std::uint64_t at, std::size_t n)
{
	std::size_t from = std::size_t(std::min<std::uint64_t>(at, file.size()));
	std::size_t to = std::min(file.size(), from + n);
	return std::vector<std::uint8_t>(file.begin() + from, file.begin() + to);
}

// A picture decoded at w x h, as the browser left it: where its upright picture goes.
void place_picture(int w, int h)
{
	given = turn >= 5 ? picture::Size{ h, w } : picture::Size{ w, h };
	placement = picture::place(given.width, given.height, fit);
}

// A deflated profile (a PNG's iCCP) inflated with zlib; empty when its stream is damaged.
std::vector<std::uint8_t> inflated(const std::vector<std::uint8_t> &in)
{
	std::vector<std::uint8_t> out;
	z_stream z{};
	if (in.empty() || inflateInit(&z) != Z_OK)
		return out;
	z.next_in = const_cast<Bytef *>(in.data());
	z.avail_in = uInt(in.size());
	int status = Z_OK;
	while (status == Z_OK) {
		out.resize(out.size() + std::max<std::size_t>(in.size() * 2, 1 << 16));
		z.next_out = out.data() + z.total_out;
		z.avail_out = uInt(out.size() - z.total_out);
		status = inflate(&z, Z_NO_FLUSH);
	}
	out.resize(status == Z_STREAM_END ? z.total_out : 0);
	inflateEnd(&z);
	return out;
}

// A call's result, or `failed` with the words in `failure`, so that nothing thrown reaches
// the worker as a bare number.
template <class Call> auto guarded(Call call, decltype(call()) failed)
{
	try {
		return call();
	} catch (const std::bad_alloc &) {
		failure = "the picture maker ran out of memory";
	} catch (const std::exception &e) {
		failure = e.what();
	}
	return failed;
}

} // namespace

extern "C" {

// The words of the last call that failed, then "" again; null when none failed.
const char *maker_failure()
{
	static std::string told;
	if (failure.empty())
		return nullptr;
	told = std::move(failure);
	failure.clear();
	return told.c_str();
}

// Where the worker writes the file of `size` bytes, and a short text (a fit's name).
std::uint8_t *maker_file(int size)
{
	return guarded(
	    [&] {
		    file.assign(std::size_t(size), 0);
		    return file.data();
	    },
	    nullptr);
}

std::uint8_t *maker_text_in()
{
	return text_in.data();
}

// A PNG of the screen's size read as picblock reads it, with its libpng: 1 indexed, its
// block made as it stands; 2 any other opaque kind, its colours in maker_rgb for the
// palette; 3 damaged, maker_said naming the damage as picblock does; 0 any other PNG.
int maker_screen_png()
{
	return guarded(
	    [] {
		    picture::Block b;
		    std::vector<std::uint8_t> rgb;
		    std::string damage;
		    picture::ScreenPng kind = picture::read_screen_png(file, b, rgb, &damage);
		    if (!damage.empty()) {
			    said = "truncated or corrupt PNG: " + damage;
			    return 3;
		    }
		    if (kind == picture::ScreenPng::other)
			    return 0;
		    std::copy(rgb.begin(), rgb.end(), maker_rgb());
		    if (kind == picture::ScreenPng::rgb)
			    return 2;
		    take_block(b);
		    return 1;
	    },
	    0);
}

// A JPEG's data judged by libjpeg itself, as picblock judges it before decoding: the
// browser's decoder hides damage. 1 damaged, maker_said naming it as picblock does; 0 whole,
// its notes (a stray marker skipped, an end marker missing) then in maker_jpeg_notes.
std::string jpeg_notes;
int maker_jpeg_check()
{
	jpeg_notes.clear();
	picture::JpegCheck check =
	    guarded([] { return picture::check_jpeg(read_file, file.size()); }, picture::JpegCheck{});
	if (!check.damage.empty()) {
		said = "truncated or corrupt JPEG: " + check.damage;
		return 1;
	}
	for (const std::string &note : check.notes)
		jpeg_notes += (jpeg_notes.empty() ? "" : "\n") + note;
	return 0;
}

const char *maker_jpeg_notes()
{
	return jpeg_notes.c_str();
}

// The fit named in maker_text_in: 0 when it is one, -1 when not.
int maker_choose_fit()
{
	std::string name(reinterpret_cast<const char *>(text_in.data()));
	static const std::pair<const char *, picture::Fit> fits[] = {
		{ "contain", picture::Fit::contain },
		{ "cover", picture::Fit::cover },
		{ "stretch", picture::Fit::stretch },
	};
	for (const auto &f : fits)
		if (name == f.first) {
			fit = f.second;
			return 0;
		}
	return -1;
}

// The browser holds every PNG whole while it decodes it; it may lack the decoders the format
// table says browsers do not all have (Chromium has neither HEIC's nor TIFF's), which
// picblock has.
const picture::Decoder browser = { true, picture::browser_lacks(), "this browser" };

// 0 a picture to decode, 1 refused (maker_said says why), 2 a picture block as it stands.
int maker_open()
{
	opened = guarded([] { return picture::open_picture(read_file, file.size(), browser); },
	                 picture::Opened{});
	if (!failure.empty())
		return -1;
	const int o = opened.header.orientation;
	turn = opened.header.format == picture::Format::jpeg && o >= 1 && o <= 8 ? o : 1;
	profile_done.clear(), profile_note.clear();
	said = opened.block ? picture::taken_as_block : opened.refusal;
	return opened.block ? 2 : opened.refusal.empty() ? 0 : 1;
}

const char *maker_said()
{
	return said.c_str();
}

const char *maker_format()
{
	static std::string name;
	name = picture::format_name(opened.header.format);
	return name.c_str();
}

// Why the browser could not decode the picture: damaged, or a kind it does not decode.
const char *maker_undecoded()
{
	said = picture::undecoded(opened.header, browser);
	return said.c_str();
}

// The file as the browser is to decode it. A JPEG's EXIF orientation is the rules' to read
// and the core's to apply, so the browser is handed the JPEG with each APP1 segment (EXIF,
// XMP) made a comment, which it decodes as stored. 1 when the core turns the picture itself.
int maker_as_stored()
{
	if (opened.header.format != picture::Format::jpeg)
		return 0;
	for (std::uint64_t at : guarded([] { return picture::jpeg_app1_places(read_file); },
	                                std::vector<std::uint64_t>{}))
		file[at] = 0xfe;
	return 1;
}

const std::uint8_t *maker_file_at()
{
	return file.data();
}

// 1 when the browser should decode the picture straight to maker_plan_width x height: a JPEG
// many times the screen's size, to what the fitting's box shrink would leave, the same result
// in a fraction of the memory and time. JPEG only: the one format here whose size and
// orientation are read before decoding.
int maker_plan()
{
	const picture::Header &h = opened.header;
	placement = picture::Placement{};
	if (h.format != picture::Format::jpeg || h.width == 0 || h.height == 0)
		return 0;
	int w = int(h.width), ht = int(h.height);
	place_picture(w, ht);
	picture::Size to = placement.to;
	if (turn >= 5)
		std::swap(to.width, to.height); // along the stored picture's sides
	int bh = box_factor(w, to.width), bv = box_factor(ht, to.height);
	if (bh * bv < 4)
		return 0;
	decode_to = { (w + bh - 1) / bh, (ht + bv - 1) / bv };
	return 1;
}

int maker_plan_width()
{
	return decode_to.width;
}

int maker_plan_height()
{
	return decode_to.height;
}

// A picture decoded at its own w x h, upright: where it goes. The screen PNGs, taken as they
// are, go here too.
void maker_place(int w, int h)
{
	place_picture(w, h);
}

// The decoded picture of w x h fitted to where it goes: the worker writes each strip of
// maker_fit_strip_rows rows where maker_fit_begin says and hands it on with maker_fit_rows.
int maker_fit_strip_rows()
{
	return strip_rows;
}

// The part of the decoded picture that shows is what the worker hands over (maker_fit_part):
// a cover's middle is cropped before it is scaled, as picblock crops it.
std::uint8_t *maker_fit_begin(int w, int h, std::uint32_t background)
{
	return guarded(
	    [&] {
		    picture::Size to = placement.to;
		    picture::Part p = picture::shown_part(w, h, to, turn);
		    part[0] = p.left, part[1] = p.top, part[2] = p.width, part[3] = p.height;
		    to = { std::min(to.width, picture::screen_width),
			   std::min(to.height, picture::screen_height) };
		    if (turn >= 5)
			    std::swap(to.width, to.height);
		    // Sizes are 32 bits here: a strip too large for them is refused, never wrapped.
		    std::uint64_t bytes = std::uint64_t(p.width) * strip_rows * 4;
		    if (bytes > strip.max_size())
			    throw std::bad_alloc();
		    strip.assign(std::size_t(bytes), 0);
		    fit_begin(p.width, p.height, to.width, to.height, background);
		    return strip.data();
	    },
	    nullptr);
}

const int *maker_fit_part()
{
	return part;
}

void maker_fit_rows(int first, int count)
{
	fit_rows(strip.data(), first, count);
}

// 1 when the background shows: in bands, or under a pixel less than opaque; -1 failed.
int maker_fit_end()
{
	return guarded(
	    [] {
		    strip = std::vector<std::uint8_t>();
		    bool transparent = fit_end(maker_rgb(), picture::screen_width,
		                               picture::screen_height, turn);
		    return transparent || placement.bands ? 1 : 0;
	    },
	    -1);
}

// The figures after the file's name for the block the quantizer made last.
const char *maker_figures(int quantized, int dither, int palette_order_kept)
{
	picture::Block b;
	std::copy_n(maker_block(), b.pixels.size(), b.pixels.begin());
	// Said as picblock says it: the size as stored, then what was done on the way.
	std::string fitting;
	if (!picture::turned_words(turn).empty())
		fitting += picture::turned_words(turn) + ", ";
	if (!profile_done.empty())
		fitting += profile_done + ", ";
	fitting += placement.words;
	if (palette_order_kept)
		fitting += std::string(", ") + picture::palette_order_kept;
	double psnr = maker_psnr();
	bool stored_size = opened.header.width > 0 && opened.header.height > 0;
	said = picture::figures_line(picture::format_name(opened.header.format),
	                             stored_size ? opened.header.width : given.width,
	                             stored_size ? opened.header.height : given.height, fitting,
	                             picture::figures(b).colours_used, quantized != 0, dither != 0,
	                             psnr < 0 ? INFINITY : psnr);
	return said.c_str();
}

// The rules' note on the header (an EXIF orientation none of the eight), or "".
const char *maker_header_note()
{
	return opened.header.note.c_str();
}

// The line on the frames left out, or "": a PNG's counted by the rules, another animation's
// (`frames`) by the browser, as picblock's image library counts them.
const char *maker_frames_note(int frames)
{
	said = picture::frames_note(opened.header,
	                            opened.header.format == picture::Format::png ? opened.header.png_frames : frames);
	return said.c_str();
}

// The file's embedded ICC profile, inflated where the file keeps it deflated: what became of
// it, the words for its way to sRGB in the figures line, or the note on why it was not used
// (maker_profile_note).
void maker_profile_words()
{
	guarded(
	    [] {
		    stored = picture::stored_profile(read_file, opened.header);
		    profile = stored.deflated ? inflated(stored.bytes) : stored.bytes;
		    return 0;
	    },
	    0);
	int bands = picture::colour_bands(read_file, opened.header);
	bool cmyk = bands == 4;
	picture::ProfileInfo info = picture::profile_info(profile.data(), profile.size());
	std::string unusable =
	    profile.empty() ? ""
	                    : picture::profile_unusable(info, picture::wanted_space(bands, cmyk));
	bool used = !profile.empty() && unusable.empty();
	profile_done = used || cmyk ? picture::to_srgb(used ? &info : nullptr) : "";
	profile_note = unusable.empty() ? "" : picture::profile_note(info, unusable);
}

const char *maker_profile_note()
{
	return profile_note.c_str();
}
}
