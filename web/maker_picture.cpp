// SPDX-License-Identifier: GPL-3.0-or-later
// The picture rules for the page's worker, compiled to WebAssembly from the same core picblock
// compiles: the file opened and refused from its header, the size the browser is asked to
// decode, where the decoded picture goes, its fitting, and the figures line. The worker only
// hands over the file and the decoded pixels.
#include "maker_quantizer.h"
#include "maker_resize.h"
#include "picture_profile.h"
#include "picture_rules.h"
#include "picture_words.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{

std::vector<std::uint8_t> file;
std::vector<std::uint8_t> text_in(16);
picture::Opened opened;
picture::Fit fit = picture::Fit::contain;
picture::Placement placement;
picture::Size given{ 0, 0 }, decode_to{ 0, 0 };
std::string said;
// Rows of the decoded picture on their way to the fitting, this many at a time.
constexpr int strip_rows = 256;
std::vector<std::uint8_t> strip;
// The file's ICC profile as stored, then as the worker hands it back inflated, and what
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

void place_picture(int w, int h)
{
	given = { w, h };
	placement = picture::place(w, h, fit);
}

} // namespace

extern "C" {

// Where the worker writes the file of `size` bytes, and a short text (a fit's name).
std::uint8_t *maker_file(int size)
{
	file.assign(std::size_t(size), 0);
	return file.data();
}

std::uint8_t *maker_text_in()
{
	return text_in.data();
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
	opened = picture::open_picture(read_file, file.size(), browser);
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

// 1 when the browser should decode the picture straight to maker_plan_width x height: a JPEG
// many times the screen's size, to what the fitting's box shrink would leave, the same result
// in a fraction of the memory and time. JPEG only: the one format here whose orientation is
// read before decoding.
int maker_plan()
{
	const picture::Header &h = opened.header;
	placement = picture::Placement{};
	if (h.format != picture::Format::jpeg || h.width == 0 || h.height == 0)
		return 0;
	int w = int(h.width), ht = int(h.height);
	if (h.orientation >= 5)
		std::swap(w, ht); // turned a quarter to be shown
	place_picture(w, ht);
	int bh = box_factor(w, placement.to.width), bv = box_factor(ht, placement.to.height);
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

std::uint8_t *maker_fit_begin(int w, int h, std::uint32_t background)
{
	strip.assign(std::size_t(w) * strip_rows * 4, 0);
	fit_begin(w, h, placement.to.width, placement.to.height, background);
	return strip.data();
}

void maker_fit_rows(int first, int count)
{
	fit_rows(strip.data(), first, count);
}

// 1 when the background shows: in bands, or under a pixel less than opaque.
int maker_fit_end()
{
	strip = std::vector<std::uint8_t>();
	bool transparent = fit_end(maker_rgb(), picture::screen_width, picture::screen_height);
	return transparent || placement.bands ? 1 : 0;
}

// The figures after the file's name for the block the quantizer made last.
const char *maker_figures(int quantized, int dither, int palette_order_kept)
{
	picture::Block b;
	std::copy_n(maker_block(), b.pixels.size(), b.pixels.begin());
	// Said as picblock says it: the size as stored, then what was done on the way.
	std::string fitting;
	if (opened.header.format == picture::Format::jpeg &&
	    !picture::turned_words(opened.header.orientation).empty())
		fitting += picture::turned_words(opened.header.orientation) + ", ";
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

// The file's embedded ICC profile: 0 none, 1 at maker_profile_found as it is, 2 there
// deflated, for the worker to inflate before it hands it back through maker_profile_in.
int maker_profile_find()
{
	stored = picture::stored_profile(read_file, opened.header);
	return stored.bytes.empty() ? 0 : stored.deflated ? 2 : 1;
}

const std::uint8_t *maker_profile_found()
{
	return stored.bytes.data();
}

int maker_profile_found_size()
{
	return int(stored.bytes.size());
}

// Where the worker puts the profile's bytes, room for `size` of them.
std::uint8_t *maker_profile_in(int size)
{
	profile.assign(std::size_t(size), 0);
	return profile.data();
}

// The profile in maker_profile_in on the file's pixels: what was done to reach sRGB, in the
// figures line, or else the note on why it was not used, from maker_profile_note.
void maker_profile_words()
{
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
