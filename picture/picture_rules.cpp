#include "picture_rules.h"

#include "pcdefs.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace picture
{

namespace
{

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be(const Bytes &b, std::size_t at, int n)
{
	std::uint32_t v = 0;
	for (int i = 0; i < n; i++)
		v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
	return v;
}

std::uint32_t le(const Bytes &b, std::size_t at, int n)
{
	std::uint32_t v = 0;
	for (int i = n - 1; i >= 0; i--)
		v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
	return v;
}

std::string format_of(const Bytes &b)
{
	auto starts = [&](const char *magic, std::size_t n) {
		return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
	};
	if (starts("\x89PNG\r\n\x1a\n", 8))
		return "PNG";
	if (starts("\xff\xd8\xff", 3))
		return "JPEG";
	if (starts("GIF87a", 6) || starts("GIF89a", 6))
		return "GIF";
	if (starts("BM", 2) && b.size() >= 26)
		return "BMP";
	return "";
}

// The EXIF orientation in an APP1 segment's bytes after its length, or 0 for none.
int exif_orientation(const Bytes &s)
{
	static const std::uint8_t exif[] = { 'E', 'x', 'i', 'f', 0, 0 };
	if (s.size() < 14 || !std::equal(exif, exif + 6, s.begin()))
		return 0;
	const std::size_t tiff = 6;
	bool little = s[tiff] == 'I';
	auto u = [&](std::size_t o, int n) {
		return little ? le(s, tiff + o, n) : be(s, tiff + o, n);
	};
	std::uint32_t ifd = u(4, 4);
	for (std::uint32_t i = 0, n = u(ifd, 2); i < n && tiff + ifd + 14 + i * 12 <= s.size(); i++)
		if (u(ifd + 2 + i * 12, 2) == 0x0112)
			return int(u(ifd + 2 + i * 12 + 8, 2));
	return 1;
}

// A JPEG's segments up to its picture data, each handed to `each` with its marker, where it
// starts and its length field, until `each` says stop. Fill bytes, stand-alone markers and
// stray bytes between segments are passed over, as decoders do.
template <typename Each> void jpeg_segments(const ReadAt &read, Each each)
{
	for (std::uint64_t at = 2;;) {
		Bytes m = read(at, 4);
		if (m.size() < 4)
			return;
		int marker = m[1];
		if (m[0] != 0xff || marker == 0xff) {
			at++;
			continue;
		}
		if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
			at += 2;
			continue;
		}
		if (marker == 0xda || marker == 0xd9)
			return;
		std::uint32_t length = be(m, 2, 2);
		if (!each(marker, at, length))
			return;
		at += 2 + length;
	}
}

// SOF0 to SOF15 but DHT, JPG and DAC.
bool frame_marker(int marker)
{
	return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
	       marker != 0xcc;
}

// The first frame header's size and kind, and the EXIF orientation.
void read_jpeg(const ReadAt &read, Header &h)
{
	jpeg_segments(read, [&](int marker, std::uint64_t at, std::uint32_t length) {
		if (marker == 0xe1 && h.orientation == 1) {
			int o = exif_orientation(read(at + 4, length < 2 ? 0 : length - 2));
			h.orientation = o ? o : 1;
		}
		if (frame_marker(marker) && h.width == 0) {
			Bytes f = read(at, 9);
			if (f.size() < 9)
				return false;
			h.height = be(f, 5, 2);
			h.width = be(f, 7, 2);
			h.progressive = (marker & 3) == 2;
			h.lossless = (marker & 3) == 3;
		}
		return true;
	});
}

// A PNG's chunks before its pixel data, each handed to `each` with its type, where its data
// starts and its length, until `each` says stop.
template <typename Each> void png_chunks(const ReadAt &read, Each each)
{
	for (std::uint64_t at = 8;;) {
		Bytes c = read(at, 8);
		if (c.size() < 8)
			return;
		std::string type(c.begin() + 4, c.end());
		if (type == "IDAT" || !each(type, at + 8, be(c, 0, 4)))
			return;
		at += 12 + std::uint64_t(be(c, 0, 4));
	}
}

} // namespace

int colour_bands(const ReadAt &read, const Header &h)
{
	if (h.format == "PNG") {
		Bytes head = read(25, 1);
		return !head.empty() && (head[0] == 0 || head[0] == 4) ? 1 : 3;
	}
	int bands = 3;
	if (h.format == "JPEG")
		jpeg_segments(read, [&](int marker, std::uint64_t at, std::uint32_t) {
			if (!frame_marker(marker))
				return true;
			Bytes f = read(at + 9, 1);
			if (!f.empty())
				bands = f[0];
			return false;
		});
	return bands;
}

StoredProfile stored_profile(const ReadAt &read, const Header &h)
{
	StoredProfile p;
	if (h.format == "JPEG") {
		static const char tag[] = "ICC_PROFILE"; // and its NUL
		std::vector<Bytes> parts(256);
		jpeg_segments(read, [&](int marker, std::uint64_t at, std::uint32_t length) {
			if (marker != 0xe2 || length < 16)
				return true;
			Bytes s = read(at + 4, length - 2);
			if (s.size() >= 14 && std::equal(tag, tag + sizeof tag, s.begin()))
				parts[s[12]].assign(s.begin() + 14, s.end());
			return true;
		});
		for (const Bytes &part : parts)
			p.bytes.insert(p.bytes.end(), part.begin(), part.end());
	} else if (h.format == "PNG") {
		png_chunks(read,
		           [&](const std::string &type, std::uint64_t at, std::uint32_t length) {
			           if (type != "iCCP")
				           return true;
			           Bytes c = read(at, length);
			           // Its name, a NUL, the compression method, then the deflated
			           // profile.
			           auto named = std::find(c.begin(), c.end(), 0);
			           if (c.end() - named > 2) {
				           p.bytes.assign(named + 2, c.end());
				           p.deflated = true;
			           }
			           return false;
		           });
	}
	return p;
}

namespace
{

std::string size_text(std::int64_t w, std::int64_t h)
{
	return std::to_string(w) + "x" + std::to_string(h);
}

// The size on the screen, in its own tall pixels, that keeps the picture's shape.
Size shape_kept(int w, int h, bool cover)
{
	double across = double(VGA_MODE13_WIDTH) / w, down = VGA_MODE13_HEIGHT * pixel_aspect / h;
	double s = cover ? std::max(across, down) : std::min(across, down);
	int fw = static_cast<int>(std::lround(w * s));
	int fh = static_cast<int>(std::lround(h * s / pixel_aspect));
	if (cover)
		return { std::max(fw, VGA_MODE13_WIDTH), std::max(fh, VGA_MODE13_HEIGHT) };
	return { std::clamp(fw, 1, VGA_MODE13_WIDTH), std::clamp(fh, 1, VGA_MODE13_HEIGHT) };
}

} // namespace

const char *const taken_as_block = "picture block, taken as it stands";
const char *const palette_order_kept = "palette order kept";

Figures figures(const Block &block)
{
	Figures f;
	std::array<bool, 256> used{};
	for (std::uint8_t p : block.pixels) {
		used[p] = true;
		f.background += p == 0;
	}
	f.colours_used = static_cast<int>(std::count(used.begin(), used.end(), true));
	f.palette_min = *std::min_element(block.palette.begin(), block.palette.end());
	f.palette_max = *std::max_element(block.palette.begin(), block.palette.end());
	return f;
}

Header read_header(const ReadAt &read)
{
	Bytes head = read(0, 32);
	Header h;
	h.format = format_of(head);
	if (h.format == "PNG" && head.size() >= 24) {
		h.width = be(head, 16, 4), h.height = be(head, 20, 4);
		h.interlaced = head.size() > 28 && head[28] != 0;
	} else if (h.format == "GIF" && head.size() >= 10) {
		h.width = le(head, 6, 2), h.height = le(head, 8, 2);
	} else if (h.format == "BMP") {
		std::uint32_t size = le(head, 14, 4);
		if (size == 12) { // the old OS/2 header: 16-bit sizes
			h.width = le(head, 18, 2), h.height = le(head, 20, 2);
		} else if (size >= 40) { // negative height: rows top first
			h.width = std::abs(std::int64_t(std::int32_t(le(head, 18, 4))));
			h.height = std::abs(std::int64_t(std::int32_t(le(head, 22, 4))));
		}
	} else if (h.format == "JPEG") {
		read_jpeg(read, h);
	}
	return h;
}

std::string decoded_whole(const Header &h, bool every_png_whole)
{
	if (h.format == "PNG")
		return h.interlaced ? "an interlaced PNG" : every_png_whole ? "a PNG" : "";
	if (h.format == "JPEG")
		return h.progressive ? "a progressive JPEG" : "";
	return "a " + h.format;
}

std::string size_refusal(std::int64_t w, std::int64_t h, const std::string &whole)
{
	auto over = [&](std::uint64_t limit) {
		return std::uint64_t(w) * std::uint64_t(h) > limit;
	};
	auto said = [&](std::uint64_t limit) {
		return "is " + size_text(w, h) + ", over the limit of " + std::to_string(limit) +
		       " pixels";
	};
	if (over(max_input_pixels))
		return said(max_input_pixels);
	if (!whole.empty() && over(max_whole_pixels))
		return said(max_whole_pixels) + " for " + whole + ", which is decoded whole";
	return "";
}

Opened open_picture(const ReadAt &read, std::uint64_t size, bool every_png_whole)
{
	Opened o;
	if (size == 0) {
		o.refusal = "is empty";
		return o;
	}
	o.header = read_header(read);
	if (o.header.format.empty()) {
		const std::string not_picture = "is not a PNG, JPEG, GIF or BMP picture";
		if (size != PICTURE_BLOCK_SIZE)
			o.refusal = not_picture + ", nor a picture block";
		else if (std::string problem = block_problem(read(0, PICTURE_BLOCK_SIZE));
		         !problem.empty())
			o.refusal = not_picture + ", nor a picture block: " + problem;
		else
			o.block = true;
		return o;
	}
	if (o.header.lossless) {
		// libjpeg decodes none of them: said as that, not as damage.
		o.refusal =
		    "is a lossless JPEG, which picblock cannot decode; save it as a PNG or a "
		    "baseline JPEG";
		return o;
	}
	o.refusal =
	    size_refusal(o.header.width, o.header.height, decoded_whole(o.header, every_png_whole));
	return o;
}

Placement place(int w, int h, Fit fit, bool exact)
{
	Placement p;
	if (exact && w == VGA_MODE13_WIDTH && h == VGA_MODE13_HEIGHT) {
		p.exact = true;
		p.to = { w, h };
		p.words = "pixel for pixel";
		return p;
	}
	p.to = fit == Fit::stretch ? Size{ VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT }
	                           : shape_kept(w, h, fit == Fit::cover);
	static const char *const names[] = { "contain", "cover", "stretch" };
	p.words = std::string(names[int(fit)]) + " to " + size_text(p.to.width, p.to.height);
	if (p.to.width > VGA_MODE13_WIDTH || p.to.height > VGA_MODE13_HEIGHT)
		p.words += ", middle " + size_text(VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT) + " kept";
	p.bands = p.to.width < VGA_MODE13_WIDTH || p.to.height < VGA_MODE13_HEIGHT;
	if (p.bands)
		p.words += ", bands";
	return p;
}

std::string figures_line(const std::string &format, std::int64_t w, std::int64_t h,
                         const std::string &fitting, int colours, bool quantized, bool dither,
                         double psnr)
{
	char db[32];
	if (std::isinf(psnr))
		std::snprintf(db, sizeof db, "exact");
	else
		std::snprintf(db, sizeof db, "%.2f dB", psnr);
	return format + " " + size_text(w, h) + ", " + fitting + ", " + std::to_string(colours) +
	       " colours " +
	       (quantized ? dither ? "(quantized, dithered)" : "(quantized)" : "(exact)") +
	       ", PSNR " + db;
}

std::string block_problem(const std::vector<std::uint8_t> &bytes)
{
	if (bytes.size() != PICTURE_BLOCK_SIZE)
		return "is " + std::to_string(bytes.size()) + " bytes, a picture block is " +
		       std::to_string(PICTURE_BLOCK_SIZE);
	for (std::size_t i = VGA_MODE13_PIXELS; i < PICTURE_BLOCK_SIZE; i++)
		if (bytes[i] > VGA_DAC_MAX) {
			std::size_t entry = (i - VGA_MODE13_PIXELS) / 3;
			static const char *const names[] = { "red", "green", "blue" };
			return "palette entry " + std::to_string(entry) + " has " +
			       names[(i - VGA_MODE13_PIXELS) % 3] + " " + std::to_string(bytes[i]) +
			       ", over 63";
		}
	return "";
}

} // namespace picture
