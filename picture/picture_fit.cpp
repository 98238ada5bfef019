#include "picture_fit.h"

#include "picture_block.h"
#include "picture_bmp.h"
#include "picture_profile.h"
#include "picture_words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

void ignore_log(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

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
	// Decoder warnings would break the one-line report; they are read from the error buffer.
	g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
	                  ignore_log, nullptr);
	vips_cache_set_max(0);
	started = true;
}

// The library's first line of complaint, which names the decoder's problem.
std::string vips_problem()
{
	std::string text = vips_error_buffer();
	vips_error_clear();
	text = text.substr(0, text.find('\n'));
	std::size_t colon = text.find(": ");
	if (colon != std::string::npos && text.compare(0, colon, "VipsForeignLoad") != 0 &&
	    text.find(' ') > colon)
		text = text.substr(colon + 2); // drop the operation's own name
	return text.empty() ? "cannot be decoded" : text;
}

// libjpeg reports damaged scan data as warnings and decodes on, filling in grey: each line
// it left in the error buffer is either harmless (stray bytes between segments) or damage.
std::string jpeg_damage(std::vector<std::string> &notes, const std::string &path)
{
	std::string text = vips_error_buffer();
	vips_error_clear();
	std::string damage;
	for (std::size_t at = 0; at < text.size();) {
		std::size_t end = std::min(text.find('\n', at), text.size());
		std::string line = text.substr(at, end - at);
		at = end + 1;
		std::size_t colon = line.find(": ");
		if (colon != std::string::npos && line.compare(0, colon, "VipsJpeg") == 0)
			line = line.substr(colon + 2);
		const std::string prefix = "Corrupt JPEG data: ";
		bool corrupt = line.compare(0, prefix.size(), prefix) == 0;
		if (corrupt)
			line = "damaged data: " + line.substr(prefix.size());
		if (line.find("extraneous bytes") != std::string::npos) {
			std::string note = path + ": note: " + line.substr(line.find(": ") + 2) +
			                   ", skipped; the picture is whole";
			if (std::find(notes.begin(), notes.end(), note) == notes.end())
				notes.push_back(note);
		} else if (damage.empty() &&
		           (corrupt || line.find("Premature end") != std::string::npos ||
		            line.find("JPEG datastream") != std::string::npos)) {
			damage = line;
		}
	}
	return damage;
}

struct Size {
	int width, height;
};

// The size on the screen, in its own tall pixels, that keeps the picture's shape.
Size shape_kept(int w, int h, bool cover)
{
	double across = double(width) / w, down = height * pixel_aspect / h;
	double s = cover ? std::max(across, down) : std::min(across, down);
	int fw = static_cast<int>(std::lround(w * s));
	int fh = static_cast<int>(std::lround(h * s / pixel_aspect));
	if (cover)
		return { std::max(fw, width), std::max(fh, height) };
	return { std::clamp(fw, 1, width), std::clamp(fh, 1, height) };
}

std::string size_text(std::int64_t w, std::int64_t h)
{
	return std::to_string(w) + "x" + std::to_string(h);
}

// The embedded profile and what became of it: converted to sRGB, or why it was not.
struct Profile {
	std::vector<std::uint8_t> data;
	ProfileInfo info;
	std::string unusable;
};

Profile embedded_profile(VipsImage *header)
{
	Profile p;
	const void *data = nullptr;
	std::size_t size = 0;
	if (!vips_image_get_typeof(header, VIPS_META_ICC_NAME) ||
	    vips_image_get_blob(header, VIPS_META_ICC_NAME, &data, &size) != 0)
		return p;
	p.data.assign(static_cast<const std::uint8_t *>(data),
	              static_cast<const std::uint8_t *>(data) + size);
	p.info = profile_info(p.data.data(), p.data.size());
	int bands = vips_image_get_bands(header) - (vips_image_hasalpha(header) ? 1 : 0);
	bool cmyk = vips_image_get_interpretation(header) == VIPS_INTERPRETATION_CMYK;
	p.unusable = profile_unusable(p.info, wanted_space(bands, cmyk));
	return p;
}

// What kind of picture the decoder must hold whole rather than stream, or "".
std::string decoded_whole(const std::string &format, const InputFile &in,
                          const std::vector<std::uint8_t> &head)
{
	if (format == "GIF")
		return "a GIF";
	if (format == "PNG")
		return head.size() > 28 && head[28] != 0 ? "an interlaced PNG" : "";
	// A JPEG's frame header, after however many EXIF and profile segments, says whether its
	// scans are progressive (SOF2, SOF6, SOF10, SOF14).
	for (std::uint64_t at = 2; at + 4 <= in.size();) {
		std::vector<std::uint8_t> m = in.read_at(at, 4);
		if (m.size() < 4 || m[0] != 0xff || m[1] == 0xda)
			break;
		if (m[1] >= 0xc0 && m[1] <= 0xcf && m[1] != 0xc4 && m[1] != 0xc8 && m[1] != 0xcc)
			return (m[1] & 3) == 2 ? "a progressive JPEG" : "";
		at += 2 + (std::uint64_t(m[2]) << 8 | m[3]);
	}
	return "";
}

} // namespace

std::string picture_format(const std::vector<std::uint8_t> &bytes)
{
	auto starts = [&](const char *magic, std::size_t n) {
		return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
	};
	if (starts("\x89PNG\r\n\x1a\n", 8))
		return "PNG";
	if (starts("\xff\xd8\xff", 3))
		return "JPEG";
	if (starts("GIF87a", 6) || starts("GIF89a", 6))
		return "GIF";
	if (starts("BM", 2) && bytes.size() >= 26)
		return "BMP";
	return "";
}

Fitted fit_picture(const std::string &path, const InputFile &in, Fit fit, std::uint32_t background)
{
	Fitted f;
	std::vector<std::uint8_t> head = in.read_at(0, 64);
	f.format = picture_format(head);
	if (f.format.empty())
		throw FileError(path, "not a PNG, JPEG, GIF or BMP picture");
	const std::string corrupt = "truncated or corrupt " + f.format + ": ";
	auto refuse_huge = [&](std::int64_t w, std::int64_t h, std::uint64_t limit,
	                       const char *why) {
		if (std::uint64_t(w) * std::uint64_t(h) > limit)
			throw FileError(path, "is " + size_text(w, h) + ", over the limit of " +
			                          std::to_string(limit) + " pixels" + why);
	};
	start_vips();
	vips_error_clear();
	Images images;
	Colour bg(background);
	VipsImage *out = nullptr;
	int orientation = 1;
	Profile profile;
	bool cmyk = false, scaled = true;
	VipsImage *im = nullptr;
	if (f.format == "BMP") {
		std::int64_t w = 0, h = 0;
		if (bmp_size(head, w, h)) {
			refuse_huge(w, h, max_input_pixels, "");
			refuse_huge(w, h, max_whole_pixels, " for a BMP, which is decoded whole");
		}
		BmpPixels bmp = decode_bmp(path, in);
		f.width = bmp.width, f.height = bmp.height;
		im = images.keep(vips_image_new_from_memory(
		    bmp.data.get(), std::size_t(bmp.width) * bmp.height * bmp.channels, bmp.width,
		    bmp.height, bmp.channels, VIPS_FORMAT_UCHAR));
		if (!im || vips_copy(im, &out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
		scaled = f.width != width || f.height != height;
		if (scaled) {
			Size to = fit == Fit::stretch
			              ? Size{ width, height }
			              : shape_kept(f.width, f.height, fit == Fit::cover);
			if (vips_thumbnail_image(im, &out, to.width, "height", to.height, "size",
			                         VIPS_SIZE_FORCE, nullptr))
				throw FileError(path, corrupt + vips_problem());
			im = images.keep(out);
		}
		if (!(out = vips_image_copy_memory(im)))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out); // a copy: bmp's pixels may go
	} else {
		// Read through the descriptor as needed, never the whole file at once.
		VipsSource *source = vips_source_new_from_descriptor(in.fd());
		if (!source)
			throw FileError(path, "cannot read: " + vips_problem());
		std::unique_ptr<VipsSource, void (*)(gpointer)> held(source, g_object_unref);
		// Only the header is read here: a huge claim is refused before anything is
		// allocated.
		VipsImage *header =
		    vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL,
		                               "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
		if (!header)
			throw FileError(path, corrupt + vips_problem());
		images.keep(header);
		f.width = vips_image_get_width(header);
		f.height = vips_image_get_height(header);
		refuse_huge(f.width, f.height, max_input_pixels, "");
		std::string whole = decoded_whole(f.format, in, head);
		if (!whole.empty())
			refuse_huge(f.width, f.height, max_whole_pixels,
			            (" for " + whole + ", which is decoded whole").c_str());
		int pages = 1;
		if (f.format == "GIF" && vips_image_get_typeof(header, "n-pages") &&
		    vips_image_get_int(header, "n-pages", &pages) == 0)
			f.frames = std::max(pages, 1);
		orientation = vips_image_get_orientation(header);
		profile = embedded_profile(header);
		cmyk = vips_image_get_interpretation(header) == VIPS_INTERPRETATION_CMYK;
		bool swapped = orientation >= 5 && orientation <= 8;
		int upright_w = swapped ? f.height : f.width,
		    upright_h = swapped ? f.width : f.height;
		scaled = upright_w != width || upright_h != height || cmyk;
		if (!scaled) {
			im =
			    vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL,
			                               "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
			if (!im)
				throw FileError(path, corrupt + vips_problem());
			images.keep(im);
			if (vips_autorot(im, &out, nullptr))
				throw FileError(path, corrupt + vips_problem());
			im = images.keep(out);
		} else {
			// Shrunk while it is read: a JPEG in its DCT, the rest streamed line by
			// line; turned upright on the way, and a CMYK picture brought to sRGB.
			Size to = fit == Fit::stretch
			              ? Size{ width, height }
			              : shape_kept(upright_w, upright_h, fit == Fit::cover);
			if (vips_thumbnail_source(source, &out, to.width, "height", to.height,
			                          "size", VIPS_SIZE_FORCE, "option_string",
			                          "fail_on=error", nullptr))
				throw FileError(path, corrupt + vips_problem());
			im = images.keep(out);
		}
		if (!(out = vips_image_copy_memory(im)))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
		// A decoder that fails part-way may still hand over the picture, the rows it never
		// read black, leaving only its complaint in the error buffer.
		std::string damage = f.format == "JPEG"     ? jpeg_damage(f.notes, path)
		                     : *vips_error_buffer() ? vips_problem()
		                                            : "";
		if (!damage.empty())
			throw FileError(path, corrupt + damage);
	}

	std::vector<std::string> done;
	if (!turned_words(orientation).empty())
		done.push_back(turned_words(orientation));
	if (cmyk) {
		// Brought to sRGB in the shrinking, through its profile or the library's own CMYK.
		bool own = !profile.data.empty() && profile.unusable.empty();
		done.push_back(to_srgb(own ? &profile.info : nullptr));
	} else if (!profile.data.empty() && profile.unusable.empty()) {
		VipsImage *converted = nullptr;
		if (vips_icc_transform(im, &out, "srgb", "embedded", TRUE, "intent",
		                       VIPS_INTENT_RELATIVE, nullptr) == 0) {
			images.keep(out);
			converted = vips_image_copy_memory(out);
		}
		if (converted) {
			im = images.keep(converted);
			done.push_back(to_srgb(&profile.info));
		} else {
			profile.unusable = vips_problem();
		}
	}
	// Taken as sRGB, as a picture without a profile is: the picture is still the user's.
	if (!profile.unusable.empty())
		f.notes.push_back(path + ": note: " + profile_note(profile.info, profile.unusable));
	vips_error_clear();

	if (vips_colourspace(im, &out, VIPS_INTERPRETATION_sRGB, nullptr))
		throw FileError(path, "cannot convert its colours: " + vips_problem());
	im = images.keep(out);
	if (vips_image_get_format(im) != VIPS_FORMAT_UCHAR) {
		if (vips_cast_uchar(im, &out, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
	}
	bool alpha = vips_image_hasalpha(im);
	int bands = alpha ? 4 : 3;
	if (vips_image_get_bands(im) > bands) {
		if (vips_extract_band(im, &out, 0, "n", bands, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
	}
	if (alpha) {
		double least = 255;
		if (vips_extract_band(im, &out, 3, nullptr))
			throw FileError(path, corrupt + vips_problem());
		images.keep(out);
		if (vips_min(out, &least, nullptr))
			throw FileError(path, corrupt + vips_problem());
		f.has_background = least < 255;
		// The shrinking above weighed colours by their alpha, so no transparent pixel's
		// colour shows in the blend.
		if (vips_flatten(im, &out, "background", bg.array, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
	}

	int now_w = vips_image_get_width(im), now_h = vips_image_get_height(im);
	if (!scaled) {
		f.fitting = "pixel for pixel";
	} else {
		static const char *const names[] = { "contain", "cover", "stretch" };
		f.fitting = std::string(names[int(fit)]) + " to " + size_text(now_w, now_h);
		if (now_w > width || now_h > height)
			f.fitting += ", middle " + size_text(width, height) + " kept";
		if (now_w < width || now_h < height) {
			f.fitting += ", bands";
			f.has_background = true;
		}
		// Pads with the background or crops the middle, whichever the size asks for.
		if (vips_gravity(im, &out, VIPS_COMPASS_DIRECTION_CENTRE, width, height, "extend",
		                 VIPS_EXTEND_BACKGROUND, "background", bg.array, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
	}
	for (auto it = done.rbegin(); it != done.rend(); ++it)
		f.fitting = *it + ", " + f.fitting;

	std::size_t size = 0;
	void *pixels = vips_image_write_to_memory(im, &size);
	if (!pixels)
		throw FileError(path, corrupt + vips_problem());
	f.rgb.assign(static_cast<std::uint8_t *>(pixels),
	             static_cast<std::uint8_t *>(pixels) + size);
	g_free(pixels);
	if (f.rgb.size() != VGA_MODE13_PIXELS * 3)
		throw FileError(path, "came out " + std::to_string(f.rgb.size()) + " bytes, not " +
		                          std::to_string(VGA_MODE13_PIXELS * 3));
	return f;
}

} // namespace picture
