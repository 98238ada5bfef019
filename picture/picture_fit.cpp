#include "picture_fit.h"

#include "picture_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
	if (VIPS_INIT("picblock") != 0)
		throw std::runtime_error("cannot start the image library");
	// Decoder warnings would break the one-line report; real failures come back as errors.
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

VipsImage *load(const std::string &format, const std::vector<std::uint8_t> &bytes)
{
	void *buf = const_cast<std::uint8_t *>(bytes.data());
	std::size_t len = bytes.size();
	VipsImage *im = nullptr;
	int failed = -1;
	// In memory, never a temporary file; stop at a truncated or damaged stream.
	if (format == "PNG")
		failed = vips_pngload_buffer(buf, len, &im, "memory", TRUE, "fail_on",
		                             VIPS_FAIL_ON_ERROR, nullptr);
	else if (format == "JPEG")
		failed = vips_jpegload_buffer(buf, len, &im, "memory", TRUE, "fail_on",
		                              VIPS_FAIL_ON_ERROR, nullptr);
	else if (format == "GIF")
		failed = vips_gifload_buffer(buf, len, &im, "memory", TRUE, "fail_on",
		                             VIPS_FAIL_ON_ERROR, nullptr);
	else if (format == "BMP")
		failed = vips_magickload_buffer(buf, len, &im, "memory", TRUE, "fail_on",
		                                VIPS_FAIL_ON_ERROR, nullptr);
	return failed ? nullptr : im;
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

// The size a BMP's header claims, read before the decoder gets it: past its own limits, it
// would refuse a huge claim in words of its own.
bool bmp_claim(const std::vector<std::uint8_t> &b, std::int64_t &w, std::int64_t &h)
{
	auto le = [&](std::size_t at, int n) {
		std::uint32_t v = 0;
		for (int i = n - 1; i >= 0; i--)
			v = v << 8 | b[at + i];
		return v;
	};
	std::uint32_t header = le(14, 4);
	if (header == 12) { // the old OS/2 header: 16-bit sizes
		w = le(18, 2), h = le(20, 2);
		return true;
	}
	if (header < 40 || b.size() < 26)
		return false;
	w = std::abs(std::int64_t(std::int32_t(le(18, 4))));
	h = std::abs(std::int64_t(std::int32_t(le(22, 4)))); // negative: rows top first
	return true;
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

Fitted fit_picture(const std::string &path, const std::vector<std::uint8_t> &bytes, Fit fit,
                   std::uint32_t background)
{
	start_vips();
	Fitted f;
	f.format = picture_format(bytes);
	if (f.format.empty())
		throw FileError(path, "not a PNG, JPEG, GIF or BMP picture");
	const std::string corrupt = "truncated or corrupt " + f.format + ": ";
	Images images;
	Colour bg(background);

	auto refuse_huge = [&](std::int64_t w, std::int64_t h) {
		if (std::uint64_t(w) * std::uint64_t(h) > max_input_pixels)
			throw FileError(path, "is " + size_text(w, h) + ", over the limit of " +
			                          std::to_string(max_input_pixels) + " pixels");
	};
	std::int64_t claim_w, claim_h;
	if (f.format == "BMP" && bmp_claim(bytes, claim_w, claim_h))
		refuse_huge(claim_w, claim_h);

	VipsImage *im = load(f.format, bytes);
	if (!im)
		throw FileError(path, corrupt + vips_problem());
	images.keep(im);
	// Only the header is read so far: a huge claim is refused before anything is allocated.
	f.width = vips_image_get_width(im);
	f.height = vips_image_get_height(im);
	refuse_huge(f.width, f.height);
	int pages = 1;
	if (f.format == "GIF" && vips_image_get_typeof(im, "n-pages") &&
	    vips_image_get_int(im, "n-pages", &pages) == 0)
		f.frames = std::max(pages, 1);

	VipsImage *out = nullptr;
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
		// Blended before scaling, so the filter never mixes in a transparent pixel's
		// colour.
		if (vips_flatten(im, &out, "background", bg.array, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
	}

	if (f.width == width && f.height == height) {
		f.fitting = "pixel for pixel";
	} else {
		Size to = fit == Fit::stretch ? Size{ width, height }
		                              : shape_kept(f.width, f.height, fit == Fit::cover);
		double hscale = double(to.width) / f.width, vscale = double(to.height) / f.height;
		if (vips_resize(im, &out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
		                nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
		static const char *const names[] = { "contain", "cover", "stretch" };
		f.fitting = std::string(names[int(fit)]) + " to " + size_text(to.width, to.height);
		if (to.width > width || to.height > height)
			f.fitting += ", middle " + size_text(width, height) + " kept";
		if (to.width < width || to.height < height) {
			f.fitting += ", bands";
			f.has_background = true;
		}
		// Pads with the background or crops the middle, whichever the size asks for.
		if (vips_gravity(im, &out, VIPS_COMPASS_DIRECTION_CENTRE, width, height, "extend",
		                 VIPS_EXTEND_BACKGROUND, "background", bg.array, nullptr))
			throw FileError(path, corrupt + vips_problem());
		im = images.keep(out);
	}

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
