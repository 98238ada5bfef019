// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_fit.h"

#include "picture_block.h"
#include "picture_bmp.h"
#include "picture_described.h"
#include "picture_jpeg_check.h"
#include "picture_part.h"
#include "picture_profile.h"
#include "picture_words.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gmodule.h>
#include <memory>
#include <vips/vips.h>

namespace picture
{

namespace
{

// Every image made on the way, released together however the import ends.
struct Images {
	std::vector<VipsImage *> made;
	~Images()
	{
		for (VipsImage *im : made)
			g_object_unref(im);
	}
	VipsImage *keep(VipsImage *im)
	{
		made.push_back(im);
		return im;
	}
};

// An array for vips' background options; unreferenced when it goes.
struct Colour {
	VipsArrayDouble *array;
	explicit Colour(std::uint32_t rgb)
	{
		double c[3] = { double(rgb >> 16 & 0xff), double(rgb >> 8 & 0xff),
			        double(rgb & 0xff) };
		array = vips_array_double_new(c, 3);
	}
	~Colour()
	{
		vips_area_unref(VIPS_AREA(array));
	}
	Colour(const Colour &) = delete;
	Colour &operator=(const Colour &) = delete;
};

// Decoder warnings, which would break the one-line report: kept, each once, to name the damage
// a decoder reports in the error buffer only as "read error" (libpng's CRC and zlib errors).
std::vector<std::string> logged;

void keep_log(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
	std::string line = message;
	const std::string png = "vipspng: ";
	if (line.compare(0, png.size(), png) == 0)
		line = line.substr(png.size());
	if (std::find(logged.begin(), logged.end(), line) == logged.end())
		logged.push_back(line);
}

// The loaders picblock uses, each called by name: nothing else in the library reads a file.
const char *const loaders[] = { "VipsForeignLoadPng",   "VipsForeignLoadJpeg",
	                        "VipsForeignLoadNsgif", "VipsForeignLoadWebp",
	                        "VipsForeignLoadTiff",  "VipsForeignLoadHeif" };

void start_vips()
{
	static bool started = false;
	if (started)
		return;
	// The library loads its optional format modules (HEIF, PDF, slides, and a general image
	// library of a hundred coders) from VIPSHOME's lib folder: pointed nowhere, it loads none.
	setenv("VIPSHOME", "/nonexistent", 1);
	if (VIPS_INIT("picblock") != 0)
		throw std::runtime_error("cannot start the image library");
	// GLib's own warnings too: never printed raw, they are kept as a decoder's are.
	for (const char *domain : { "VIPS", "GLib", "GLib-GObject" })
		g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
		                  keep_log, nullptr);
	vips_cache_set_max(0);
	// Rows in flight grow with the threads: four bound them on any machine, in the same time.
	vips_concurrency_set(4);
	vips_block_untrusted_set(TRUE);
	vips_operation_block_set("VipsForeignLoad", TRUE);
	for (const char *loader : loaders)
		vips_operation_block_set(loader, FALSE);
	started = true;
}

// The HEIF module alone, when a HEIC or AVIF comes: libheif and its decoders are mapped for
// those only.
void load_heif_module(const std::string &path)
{
	static bool loaded = false;
	if (loaded)
		return;
	const std::string module = std::string(SPLASH_VIPS_LIBDIR) + "/vips-modules-" +
	                           std::to_string(VIPS_MAJOR_VERSION) + "." +
	                           std::to_string(VIPS_MINOR_VERSION) + "/vips-heif.so";
	if (!g_module_open(module.c_str(), G_MODULE_BIND_LAZY))
		throw FileError(path,
		                "cannot be decoded: the image library's HEIF module is missing (" +
		                    module + ")");
	loaded = true;
}

// The library's first line of complaint, which names the decoder's problem; for a HEIF,
// without the seek past its end that every successful load leaves.
std::string vips_problem()
{
	std::string text = vips_error_buffer();
	vips_error_clear();
	std::string line;
	for (std::size_t at = 0; at < text.size() && line.empty();) {
		std::size_t end = std::min(text.find('\n', at), text.size());
		line = text.substr(at, end - at);
		at = end + 1;
		if (line.find("bad seek to") != std::string::npos)
			line.clear();
	}
	std::size_t colon = line.find(": ");
	if (colon != std::string::npos && line.compare(0, colon, "VipsForeignLoad") != 0 &&
	    line.find(' ') > colon)
		line = line.substr(colon + 2); // drop the operation's own name
	return line;
}

// libpng's warning about a chunk other than the pixels' own (named in lower case first): that
// chunk is dropped, the pixels stay as meant.
bool ancillary(const std::string &line)
{
	return line.size() > 5 && line[4] == ':' &&
	       std::islower(static_cast<unsigned char>(line[0]));
}

// A decoder's own warning of damage, for when the error buffer only says it failed.
std::string logged_damage()
{
	for (const std::string &line : logged)
		if (!ancillary(line))
			return line;
	return "";
}

// The damage a decoder left in the error buffer, named by its own warning where it can be;
// "" for none.
std::string decoder_damage()
{
	std::string problem = vips_problem();
	if (problem.find("read error") == std::string::npos)
		return problem;
	std::string named = logged_damage();
	return named.empty() ? problem : named;
}

// The embedded profile and what became of it: converted to sRGB, or why it was not.
struct IccProfile {
	std::vector<std::uint8_t> data;
	ProfileInfo info;
	std::string unusable;
	std::string described; // for a profile made from the file's own colour words, those
};

IccProfile embedded_profile(VipsImage *header)
{
	IccProfile p;
	const void *data = nullptr;
	std::size_t size = 0;
	if (!vips_image_get_typeof(header, VIPS_META_ICC_NAME) ||
	    vips_image_get_blob(header, VIPS_META_ICC_NAME, &data, &size) != 0)
		return p;
	p.data.assign(static_cast<const std::uint8_t *>(data),
	              static_cast<const std::uint8_t *>(data) + size);
	p.info = profile_info(p.data.data(), p.data.size());
	int colours = vips_image_get_bands(header) - (vips_image_hasalpha(header) ? 1 : 0);
	bool cmyk = vips_image_get_interpretation(header) == VIPS_INTERPRETATION_CMYK;
	p.unusable = profile_unusable(p.info, wanted_space(colours, cmyk));
	return p;
}

// A picture on its way through the stages, and every image made on the way.
struct Work {
	Work(const std::string &path, const std::string &format)
	    : path(path), corrupt("truncated or corrupt " + format + ": ")
	{
	}
	const std::string &path;
	const std::string corrupt; // "truncated or corrupt JPEG: "
	Images images;
	VipsImage *im = nullptr;
	Fitted f;
	Placement placement;
	int orientation = 1;
	bool cmyk = false;
	bool floating = false; // samples of float or double, taken as coded values
	IccProfile profile;
	std::vector<std::string> done; // what was done before the fitting, for the figures

	[[noreturn]] void fail(const std::string &what = "") const
	{
		std::string problem = what.empty() ? decoder_damage() : what;
		if (problem.empty())
			problem = logged_damage();
		throw FileError(path, corrupt + (problem.empty() ? "cannot be decoded" : problem));
	}
	// The operation's result, kept, as the picture from now on; a failure names its problem.
	// `out` by reference: it is read after the operation has set it.
	void then(int failed, VipsImage *const &out)
	{
		if (failed)
			fail();
		im = images.keep(out);
	}
	void then(VipsImage *made)
	{
		then(!made, made);
	}
};

// The part of the stored picture that shows, as a rectangle of the library's.
VipsRect shown_part(const Work &w)
{
	Part p = picture::shown_part(w.f.width, w.f.height, w.placement.to, w.orientation);
	return VipsRect{ p.left, p.top, p.width, p.height };
}

// What a cropped picture may be held whole in, beside the fixed memory, for its crop.
constexpr std::uint64_t small_picture_bytes = std::uint64_t(16) << 20;

// The library's Lanczos shrink costs the square of its factor along an axis: a 16 x 786432
// strip of 1 KB of RLE took minutes to become one column. Far beyond a photograph's factor,
// whole blocks of pixels are averaged first, leaving the Lanczos step a photograph's share.
constexpr int lanczos_share = 8;

void prefer_box_shrink(Work &w, Size to)
{
	// The picture is still as stored: the turning upright comes with the Lanczos step.
	bool swapped = w.orientation >= 5 && w.orientation <= 8;
	int wide = std::max(swapped ? to.height : to.width, 1);
	int tall = std::max(swapped ? to.width : to.height, 1);
	int across = vips_image_get_width(w.im) / wide / lanczos_share;
	int down = vips_image_get_height(w.im) / tall / lanczos_share;
	if (across < 2 && down < 2)
		return;
	VipsImage *out = nullptr;
	w.then(vips_shrink(w.im, &out, double(std::max(across, 1)), double(std::max(down, 1)), nullptr),
	       out);
}

// The picture scaled to its placement, only the part that shows: turned upright on the way.
void shrink_shown_part(Work &w)
{
	VipsRect part = shown_part(w);
	Size to = w.placement.to;
	VipsImage *out = nullptr;
	if (part.width != w.f.width || part.height != w.f.height) {
		// The library finds a part far down a tall strip in time growing with the square of
		// its height when streamed; a picture of a few megabytes is held first, in one pass.
		std::uint64_t held = std::uint64_t(w.f.width) * std::uint64_t(w.f.height) *
		                     std::uint64_t(vips_image_get_bands(w.im)) *
		                     std::uint64_t(vips_format_sizeof(vips_image_get_format(w.im)));
		if (held <= small_picture_bytes)
			w.then(vips_image_copy_memory(w.im));
		w.then(vips_extract_area(w.im, &out, part.left, part.top, part.width, part.height,
		                         nullptr),
		       out);
		to = { std::min(to.width, screen_width), std::min(to.height, screen_height) };
	}
	prefer_box_shrink(w, to);
	w.then(vips_thumbnail_image(w.im, &out, to.width, "height", to.height, "size",
	                            VIPS_SIZE_FORCE, nullptr),
	       out);
}

// A BMP, decoded whole by its own decoder, then shrunk.
void decode_bmp_whole(Work &w, const InputFile &in, Fit fit)
{
	BmpPixels bmp = decode_bmp(w.path, in);
	w.f.width = bmp.width, w.f.height = bmp.height;
	w.placement = place(bmp.width, bmp.height, fit);
	VipsImage *out = nullptr;
	w.then(vips_image_new_from_memory(bmp.data.get(),
	                                  std::size_t(bmp.width) * bmp.height * bmp.channels,
	                                  bmp.width, bmp.height, bmp.channels, VIPS_FORMAT_UCHAR));
	w.then(vips_copy(w.im, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr), out);
	if (!bmp.icc.empty()) {
		vips_image_set_blob_copy(w.im, VIPS_META_ICC_NAME, bmp.icc.data(), bmp.icc.size());
		w.profile = embedded_profile(w.im);
	}
	if (!w.placement.exact)
		shrink_shown_part(w);
	w.then(vips_image_copy_memory(w.im)); // a copy: bmp's pixels may go
}

// What the library's header says beyond the rules' own: the size it will decode, frames,
// orientation, profile and whether it is CMYK.
void read_library_header(Work &w, VipsImage *header, const Header &claimed,
                         std::uint64_t file_bytes)
{
	w.f.width = vips_image_get_width(header);
	w.f.height = vips_image_get_height(header);
	std::string refusal =
	    memory_refusal(claimed, w.f.width, w.f.height, file_bytes, picblock_decoder);
	if (!refusal.empty())
		throw FileError(w.path, refusal);
	int pages = 1;
	if (vips_image_get_typeof(header, "n-pages") &&
	    vips_image_get_int(header, "n-pages", &pages) == 0)
		w.f.frames = std::max(pages, 1);
	// A TIFF's reduced copies (a pyramid's levels) are no pages of their own.
	if (claimed.pages > 0)
		w.f.frames = std::min(w.f.frames, claimed.pages);
	w.orientation = vips_image_get_orientation(header);
	w.profile = embedded_profile(header);
	w.cmyk = vips_image_get_interpretation(header) == VIPS_INTERPRETATION_CMYK;
}

// A picture with no ICC profile that describes its colour otherwise, by a PNG's gAMA and
// cHRM or a HEIF's nclx box: the profile that stands for it, converted as an embedded one is.
void described_colour(Work &w, const InputFile &in, Format format, VipsImage *header)
{
	if (!w.profile.data.empty() || w.cmyk)
		return;
	int colours = vips_image_get_bands(header) - (vips_image_hasalpha(header) ? 1 : 0);
	Described d;
	int primaries = 0, transfer = 0;
	if (format == Format::png)
		d = png_described(in, colours >= 3 ? 3 : 1);
	else if (format_row(format).in_module && colours >= 3 &&
	         heif_cicp(in, primaries, transfer))
		d = cicp_described(primaries, transfer);
	if (d.icc.empty())
		return;
	w.profile.data = d.icc;
	w.profile.info = profile_info(d.icc.data(), d.icc.size());
	w.profile.described = d.words;
	if (!d.note.empty())
		w.f.notes.push_back(w.path + ": note: " + d.note);
}

// The format's own loader, by name, reading only as far as it needs; a HEIF's embedded
// thumbnail never stands in for its picture. A JPEG's damage is judged by libjpeg itself.
VipsImage *load(Format format, VipsSource *source)
{
	const FormatRow &row = format_row(format);
	VipsImage *out = nullptr;
	const VipsAccess seq = VIPS_ACCESS_SEQUENTIAL;
	const VipsFailOn fail_on = format == Format::jpeg ? VIPS_FAIL_ON_NONE : VIPS_FAIL_ON_ERROR;
	int failed = row.in_module ? vips_call(row.loader, source, &out, "access", seq, "fail_on",
	                                       fail_on, "thumbnail", FALSE, nullptr)
	                           : vips_call(row.loader, source, &out, "access", seq, "fail_on",
	                                       fail_on, nullptr);
	return failed ? nullptr : out;
}

// A stream copied as far as `bound`; one that holds more than the memory limit lets is
// refused, as a file it is not.
void read_stream(Work &w, const InputFile &in, std::uint64_t bound)
{
	in.read_up_to(bound);
	if (bound >= max_memory && in.unread() && in.size() >= bound)
		throw FileError(w.path, stream_too_long());
}

// libjpeg's own verdict on a JPEG's data, before the library decodes it; one after the other,
// as a progressive JPEG's coefficients are held whole by each.
void check_jpeg_data(Work &w, const InputFile &in, std::uint64_t bound)
{
	JpegCheck check = check_jpeg(in, bound);
	if (!check.not_taken.empty())
		throw FileError(w.path, check.not_taken);
	if (bound >= max_memory && in.unread() && in.size() >= bound)
		throw FileError(w.path, stream_too_long());
	if (!check.damage.empty())
		w.fail(check.damage);
	for (const std::string &note : check.notes)
		w.f.notes.push_back(w.path + ": note: " + note);
}

// A header the library cannot take though nothing is damaged, said as not taken with a way
// out; anything else as the damage it is.
[[noreturn]] void refuse_not_taken(Work &w, Format format)
{
	std::string problem = decoder_damage();
	if (format == Format::tiff && problem.find("samples out of range") != std::string::npos)
		throw FileError(w.path, "has samples the image library does not read (such as "
		                        "64-bit floating point): convert it to 32-bit first "
		                        "(convert IN -define quantum:format=floating-point "
		                        "-depth 32 OUT.tif, from the imagemagick package)");
	w.fail(problem);
}

// Floating-point samples (a TIFF's), which the library takes as linear light: taken as coded
// values, as any picture without a profile is taken as sRGB, so the shrinking leaves them so.
void floating_as_coded(Work &w)
{
	VipsBandFormat f = vips_image_get_format(w.im);
	if (f != VIPS_FORMAT_FLOAT && f != VIPS_FORMAT_DOUBLE)
		return;
	int colours = vips_image_get_bands(w.im) - (vips_image_hasalpha(w.im) ? 1 : 0);
	VipsImage *out = nullptr;
	w.then(vips_copy(w.im, &out, "interpretation",
	                 colours >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W,
	                 nullptr),
	       out);
	w.floating = true;
}

// Floating-point samples to bytes by the range they use: 0 to 1, to 255 or to 65535, said in
// the figures; beyond those, or below 0, refused with words. Read after the shrinking, whose
// Lanczos lobes ring a few per cent past the range at hard edges.
void floating_to_bytes(Work &w)
{
	if (!w.floating)
		return;
	double least = 0, most = 0;
	if (vips_min(w.im, &least, nullptr) || vips_max(w.im, &most, nullptr))
		w.fail();
	const double ranges[] = { 1, 255, 65535 };
	double top = 0;
	for (double r : ranges)
		if (top == 0 && most <= r * 1.25)
			top = r;
	if (top == 0 || least < -0.25 * top)
		throw FileError(w.path, "has floating-point samples from " + std::to_string(least) +
		                            " to " + std::to_string(most) +
		                            ", outside 0 to 1, 255 or 65535: convert it to a "
		                            "16-bit TIFF first (convert IN -depth 16 OUT.tif, from "
		                            "the imagemagick package)");
	VipsImage *out = nullptr;
	w.then(vips_linear1(w.im, &out, 255 / top, 0, nullptr), out);
	w.then(vips_cast_uchar(w.im, &out, nullptr), out);
	w.done.push_back(std::string("floating-point samples of 0 to ") +
	                 (top == 1 ? "1" : top == 255 ? "255" : "65535"));
}

// libtiff's warnings, as libjpeg's are judged: a tag it could not read whole means the file
// is cut or damaged, refused; any other leaves the pixels as meant, a note.
void judge_tiff_warnings(Work &w)
{
	for (const std::string &line : logged)
		if (line.find("IO error") != std::string::npos ||
		    line.find("Read error") != std::string::npos ||
		    line.find("Seek error") != std::string::npos)
			w.fail(line);
	for (const std::string &line : logged)
		w.f.notes.push_back(w.path + ": note: " + line + "; the pixels are whole");
}

// Any other format, streamed through the descriptor and never read whole: shrunk while it
// is read, turned upright on the way, and a CMYK picture brought to sRGB. Only the header is
// read first, so a huge claim is refused before anything is allocated.
void decode_streamed(Work &w, const InputFile &in, const Header &claimed, Fit fit)
{
	bool heif = format_row(claimed.format).in_module;
	if (heif)
		load_heif_module(w.path);
	// A stream is read no further than its header allows: a JPEG's by libjpeg's pass, to its
	// end marker; any other's at once, the library then reading the copy.
	std::uint64_t bound = in.unread() ? most_bytes(claimed) : in.size();
	if (claimed.format == Format::jpeg)
		check_jpeg_data(w, in, bound);
	else
		read_stream(w, in, bound);
	VipsSource *source = vips_source_new_from_descriptor(in.fd());
	if (!source)
		throw FileError(w.path, "cannot read: " + vips_problem());
	std::unique_ptr<VipsSource, void (*)(gpointer)> held(source, g_object_unref);
	VipsImage *header = load(claimed.format, source);
	if (!header)
		refuse_not_taken(w, claimed.format);
	w.images.keep(header);
	read_library_header(w, header, claimed, in.size());
	described_colour(w, in, claimed.format, header);
	bool swapped = w.orientation >= 5 && w.orientation <= 8;
	// Pixels taller than wide (a fax's) shown in their shape: the picture as tall as it is.
	int shown_height = int(std::clamp(std::lround(w.f.height * claimed.pixel_height), 1L,
	                                  long(w.f.height) * 16));
	w.placement = place(swapped ? shown_height : w.f.width, swapped ? w.f.width : shown_height,
	                    fit, !w.cmyk);
	VipsRect part = shown_part(w);
	bool cropped = part.width != w.f.width || part.height != w.f.height;
	VipsImage *out = nullptr;
	if (w.placement.exact) {
		w.then(load(claimed.format, source));
		floating_as_coded(w);
		w.then(vips_autorot(w.im, &out, nullptr), out);
	} else if (!cropped &&
	           (format_row(claimed.format).shrinks_on_load ||
	            memory_needed(claimed, w.f.width, w.f.height, in.size(), picblock_decoder)
	                .shrunk)) {
		w.then(vips_thumbnail_source(source, &out, w.placement.to.width, "height",
		                             w.placement.to.height, "size", VIPS_SIZE_FORCE,
		                             "option_string", "fail_on=none", nullptr),
		       out);
	} else {
		w.then(load(claimed.format, source));
		floating_as_coded(w);
		shrink_shown_part(w);
	}
	w.then(vips_image_copy_memory(w.im));
	floating_to_bytes(w);
	// A decoder that fails part-way may still hand over the picture, the rows it never read
	// black, leaving only its complaint in the error buffer; libjpeg's were judged already.
	if (claimed.format == Format::jpeg)
		vips_error_clear();
	if (std::string damage = decoder_damage(); !damage.empty())
		w.fail(damage);
	if (claimed.format == Format::tiff)
		judge_tiff_warnings(w);
	if (claimed.format == Format::png)
		for (const std::string &line : logged)
			if (ancillary(line))
				w.f.notes.push_back(
				    w.path + ": note: " + line +
				    "; that chunk is left out, the pixels are whole");
}

// The words for the turning the decoding did by the EXIF orientation.
void orient(Work &w)
{
	if (!turned_words(w.orientation).empty())
		w.done.push_back(turned_words(w.orientation));
}

// Into sRGB through the embedded profile; a profile that cannot be used is said, and the
// picture taken as sRGB, as one without a profile is: the picture is still the user's.
void convert_colour(Work &w)
{
	IccProfile &profile = w.profile;
	bool usable = !profile.data.empty() && profile.unusable.empty();
	if (w.cmyk) {
		// Brought to sRGB in the shrinking, through its profile or the library's own CMYK.
		w.done.push_back(to_srgb(usable ? &profile.info : nullptr));
	} else if (usable) {
		VipsImage *out = nullptr, *converted = nullptr;
		if (!profile.described.empty()) {
			// The profile the file's colour words stand for, on the picture as if embedded.
			w.then(vips_copy(w.im, &out, nullptr), out);
			vips_image_set_blob_copy(w.im, VIPS_META_ICC_NAME, profile.data.data(),
			                         profile.data.size());
		}
		if (vips_icc_transform(w.im, &out, "srgb", "embedded", TRUE, "intent",
		                       VIPS_INTENT_RELATIVE, nullptr) == 0) {
			w.images.keep(out);
			converted = vips_image_copy_memory(out);
		}
		if (converted) {
			w.im = w.images.keep(converted);
			w.done.push_back(profile.described.empty() ? to_srgb(&profile.info)
			                                           : profile.described + " to sRGB");
		} else {
			profile.unusable = vips_problem();
		}
	}
	if (!profile.unusable.empty())
		w.f.notes.push_back(w.path +
		                    ": note: " + profile_note(profile.info, profile.unusable));
	vips_error_clear();
	VipsImage *out = nullptr;
	if (vips_colourspace(w.im, &out, VIPS_INTERPRETATION_sRGB, nullptr))
		throw FileError(w.path, "cannot convert its colours: " + decoder_damage());
	w.im = w.images.keep(out);
	if (vips_image_get_format(w.im) != VIPS_FORMAT_UCHAR)
		w.then(vips_cast_uchar(w.im, &out, nullptr), out);
}

// Three 8-bit channels, any alpha blended over the background.
void flatten(Work &w, const Colour &bg)
{
	VipsImage *out = nullptr;
	bool alpha = vips_image_hasalpha(w.im);
	int channels = alpha ? 4 : 3;
	if (vips_image_get_bands(w.im) > channels)
		w.then(vips_extract_band(w.im, &out, 0, "n", channels, nullptr), out);
	if (!alpha)
		return;
	double least = 255;
	if (vips_extract_band(w.im, &out, 3, nullptr))
		w.fail();
	w.images.keep(out);
	if (vips_min(out, &least, nullptr))
		w.fail();
	w.f.has_background = least < 255;
	// The shrinking weighed colours by their alpha, so no transparent pixel's colour shows.
	w.then(vips_flatten(w.im, &out, "background", bg.array, nullptr), out);
}

// Centred on the screen: padded with the background or the middle kept.
void place_on_screen(Work &w, const Colour &bg)
{
	if (w.placement.exact)
		return;
	w.f.has_background = w.f.has_background || w.placement.bands;
	VipsImage *out = nullptr;
	w.then(vips_gravity(w.im, &out, VIPS_COMPASS_DIRECTION_CENTRE, screen_width, screen_height,
	                    "extend", VIPS_EXTEND_BACKGROUND, "background", bg.array, nullptr),
	       out);
}

// The screen's pixels and the words for all that was done.
void report(Work &w)
{
	w.f.fitting = w.placement.words;
	for (auto it = w.done.rbegin(); it != w.done.rend(); ++it)
		w.f.fitting = *it + ", " + w.f.fitting;
	std::size_t size = 0;
	void *pixels = vips_image_write_to_memory(w.im, &size);
	if (!pixels)
		w.fail();
	w.f.rgb.assign(static_cast<std::uint8_t *>(pixels),
	               static_cast<std::uint8_t *>(pixels) + size);
	g_free(pixels);
	if (w.f.rgb.size() != VGA_MODE13_PIXELS * 3)
		throw FileError(w.path, "came out " + std::to_string(w.f.rgb.size()) +
		                            " bytes, not " + std::to_string(VGA_MODE13_PIXELS * 3));
}

} // namespace

const Decoder picblock_decoder = { false, {}, "picblock" };

Fitted fit_picture(const std::string &path, const InputFile &in, const Header &header, Fit fit,
                   std::uint32_t background)
{
	start_vips();
	vips_error_clear();
	logged.clear();
	Work w(path, format_name(header.format));
	w.f.format = header.format;
	Colour bg(background);
	if (header.format == Format::bmp) {
		read_stream(w, in, in.unread() ? most_bytes(header) : in.size());
		decode_bmp_whole(w, in, fit);
	} else
		decode_streamed(w, in, header, fit);
	orient(w);
	convert_colour(w);
	flatten(w, bg);
	place_on_screen(w, bg);
	report(w);
	return std::move(w.f);
}

} // namespace picture
