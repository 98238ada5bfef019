// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_rules.h"

#include "pcdefs.h"
#include "picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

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

bool starts(const Bytes &b, const char *magic, std::size_t n, std::size_t at = 0)
{
	return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

// The HEIF family by its file type box: the major brand or any compatible one.
std::string heif_kind(const Bytes &b)
{
	if (!starts(b, "ftyp", 4, 4))
		return "";
	bool heic = false, avif = false;
	std::size_t end = std::min<std::size_t>(be(b, 0, 4), b.size());
	for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
		std::string brand(b.begin() + at, b.begin() + at + 4);
		avif = avif || brand == "avif" || brand == "avis";
		heic = heic || brand == "heic" || brand == "heix" || brand == "hevc" ||
		       brand == "hevx" || brand == "heim" || brand == "heis" || brand == "hevm" ||
		       brand == "hevs" || brand == "mif1" || brand == "mif2" || brand == "msf1";
	}
	return avif ? "AVIF" : heic ? "HEIC" : "";
}

std::string format_of(const Bytes &b)
{
	if (starts(b, "\x89PNG\r\n\x1a\n", 8))
		return "PNG";
	if (starts(b, "\xff\xd8\xff", 3))
		return "JPEG";
	if (starts(b, "GIF87a", 6) || starts(b, "GIF89a", 6))
		return "GIF";
	if (starts(b, "BM", 2) && b.size() >= 26)
		return "BMP";
	if (starts(b, "RIFF", 4) && starts(b, "WEBP", 4, 8))
		return "WebP";
	if (starts(b, "II*\0", 4) || starts(b, "MM\0*", 4) || starts(b, "II+\0", 4) ||
	    starts(b, "MM\0+", 4))
		return "TIFF";
	return heif_kind(b);
}

// A format told by content that no decoder here takes, in words, or "".
std::string other_format(const Bytes &b)
{
	std::string text(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 1024));
	if (starts(b, "%PDF-", 5))
		return "a PDF document";
	if (starts(b, "%!PS", 4))
		return "a PostScript document";
	if (text.find("<svg") != std::string::npos)
		return "an SVG drawing";
	if (starts(b, "\0\0\0\x0cjP  \r\n\x87\n", 12) || starts(b, "\xff\x4f\xff\x51", 4))
		return "a JPEG 2000 picture";
	if (starts(b, "\xff\x0a", 2) || starts(b, "\0\0\0\x0cJXL \r\n\x87\n", 12))
		return "a JPEG XL picture";
	if (starts(b, "8BPS", 4))
		return "a Photoshop document";
	if (starts(b, "v/1\x01", 4))
		return "an OpenEXR picture";
	if (starts(b, "ftyp", 4, 4))
		return "a video or other media file";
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

// The coefficient buffer libjpeg allocates for a progressive frame of the header `f`: every
// component's blocks, in whole MCUs, 64 coefficients of 2 bytes each.
std::uint64_t jpeg_coefficient_bytes(const Bytes &f, const Header &h)
{
	int n = std::min<int>(f[9], int(f.size() - 10) / 3), hmax = 1, vmax = 1;
	for (int c = 0; c < n; c++) {
		hmax = std::max(hmax, f[11 + 3 * c] >> 4);
		vmax = std::max(vmax, f[11 + 3 * c] & 15);
	}
	std::uint64_t columns = (std::uint64_t(h.width) + 8 * hmax - 1) / (8 * hmax);
	std::uint64_t rows = (std::uint64_t(h.height) + 8 * vmax - 1) / (8 * vmax);
	std::uint64_t blocks = 0;
	for (int c = 0; c < n; c++)
		blocks += columns * (f[11 + 3 * c] >> 4) * rows * (f[11 + 3 * c] & 15);
	return blocks * 64 * 2;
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
			Bytes f = read(at, 10 + 3 * 4);
			if (f.size() < 10)
				return false;
			h.height = be(f, 5, 2);
			h.width = be(f, 7, 2);
			h.progressive = (marker & 3) == 2;
			h.lossless = (marker & 3) == 3;
			h.channels = std::clamp(int(f[9]), 1, 4);
			h.coefficient_bytes = jpeg_coefficient_bytes(f, h);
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
		// Chunk types are four letters: anything else is no chunk, and the walk ends there.
		if (!std::all_of(type.begin(), type.end(),
		                 [](unsigned char l) { return std::isalpha(l); }) ||
		    type == "IDAT" || !each(type, at + 8, be(c, 0, 4)))
			return;
		at += 12 + std::uint64_t(be(c, 0, 4));
	}
}

// A PNG's header chunk, and a tRNS chunk before its pixels, which adds an alpha channel.
void read_png(const ReadAt &read, const Bytes &head, Header &h)
{
	h.width = be(head, 16, 4), h.height = be(head, 20, 4);
	h.bytes_per_sample = head[24] == 16 ? 2 : 1;
	static const int channels[] = { 1, 0, 3, 3, 2, 0, 4 };
	h.channels = head[25] <= 6 && channels[head[25]] ? channels[head[25]] : 4;
	h.interlaced = head[28] != 0;
	// An animation control chunk counts the frames; a frame control chunk before the pixels
	// makes them the first frame, else they are a still beside the animation.
	std::uint32_t frames = 0;
	bool still_is_a_frame = false;
	png_chunks(read, [&](const std::string &type, std::uint64_t at, std::uint32_t length) {
		if (type == "tRNS")
			h.channels = std::max(h.channels + (h.channels % 2 ? 1 : 0), 2);
		else if (type == "acTL" && length >= 4)
			frames = be(read(at, 4), 0, 4);
		else if (type == "fcTL")
			still_is_a_frame = true;
		return true;
	});
	if (frames > 0)
		h.png_frames =
		    int(std::min<std::uint64_t>(std::uint64_t(frames) + (still_is_a_frame ? 0 : 1),
		                                std::numeric_limits<int>::max()));
}

// A WebP's size from its first chunk: lossy, lossless, or the extended canvas.
void read_webp(const Bytes &b, Header &h)
{
	h.extent = std::uint64_t(le(b, 4, 4)) + 8;
	if (starts(b, "VP8 ", 4, 12)) {
		h.width = le(b, 26, 2) & 0x3fff, h.height = le(b, 28, 2) & 0x3fff;
	} else if (starts(b, "VP8L", 4, 12)) {
		std::uint32_t bits = le(b, 21, 4);
		h.width = (bits & 0x3fff) + 1, h.height = (bits >> 14 & 0x3fff) + 1;
		h.channels = 4;
	} else if (starts(b, "VP8X", 4, 12)) {
		h.animated = b[20] & 0x02;
		h.channels = b[20] & 0x10 ? 4 : 3;
		h.width = le(b, 24, 3) + 1, h.height = le(b, 27, 3) + 1;
	}
}

// A TIFF's first directory: the size, samples, and rows decoded at once; the directory's
// end is as far as the file reaches at least.
void read_tiff(const ReadAt &read, const Bytes &head, Header &h)
{
	bool little = head[0] == 'I';
	if (head[2] == '+' || (head[2] == 0 && head[3] == '+'))
		return; // BigTIFF: sizes left to the decoder
	auto u = [&](const Bytes &b, std::size_t at, int n) {
		return little ? le(b, at, n) : be(b, at, n);
	};
	std::uint32_t ifd = u(head, 4, 4);
	h.extent = std::uint64_t(ifd) + 2 + 0xffff * 12 + 4; // its entries' count not yet read
	Bytes count = read(ifd, 2);
	if (count.size() < 2)
		return;
	std::uint32_t n = u(count, 0, 2);
	Bytes e = read(ifd + 2, n * 12);
	h.extent = std::uint64_t(ifd) + 2 + n * 12 + 4;
	std::int64_t tile_length = 0;
	for (std::uint32_t i = 0; i < n && i * 12 + 12 <= e.size(); i++) {
		std::size_t at = i * 12;
		std::uint32_t tag = u(e, at, 2), type = u(e, at + 2, 2);
		std::uint32_t value = type == 3 ? u(e, at + 8, 2) : u(e, at + 8, 4);
		if (tag == 256)
			h.width = value;
		else if (tag == 257)
			h.height = value;
		else if (tag == 258 && u(e, at + 4, 4) == 1)
			h.bytes_per_sample = value > 8 ? 2 : 1;
		else if (tag == 277)
			h.channels = std::clamp(int(value), 1, 4);
		else if (tag == 278)
			h.strip_rows = value;
		else if (tag == 323)
			tile_length = value;
	}
	if (tile_length)
		h.strip_rows = tile_length;
	if (h.strip_rows <= 0 || h.strip_rows > h.height)
		h.strip_rows = h.height;
}

// The HEIF family's boxes at the top: where the last one ends, whether it is a sequence, and
// the largest picture its properties give (ispe: a full box, then width and height).
void read_heif(const ReadAt &read, const Bytes &head, Header &h)
{
	std::string major(head.begin() + 8, head.begin() + 12);
	h.animated = major == "avis" || major == "msf1" || major == "hevs";
	std::uint64_t at = 0;
	for (int boxes = 0; boxes < 1000; boxes++) {
		Bytes box = read(at, 16);
		if (box.size() < 8 || !std::all_of(box.begin() + 4, box.begin() + 8, [](int c) {
			    return std::isalnum(c) || c == ' ';
		    }))
			break;
		std::uint64_t size = be(box, 0, 4);
		if (size == 1)
			size = std::uint64_t(be(box, 8, 4)) << 32 | be(box, 12, 4);
		if (size < 8) {
			h.extent = 0; // to the file's end
			return;
		}
		if (starts(box, "meta", 4, 4)) {
			Bytes meta = read(at, std::size_t(std::min<std::uint64_t>(size, 1 << 20)));
			for (std::size_t p = 0; p + 16 <= meta.size(); p++)
				if (starts(meta, "ispe", 4, p) &&
				    std::uint64_t(be(meta, p + 8, 4)) * be(meta, p + 12, 4) >
				        std::uint64_t(h.width) * std::uint64_t(h.height))
					h.width = be(meta, p + 8, 4),
					h.height = be(meta, p + 12, 4);
		}
		at += size;
		h.extent = at;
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
	Bytes head = read(0, 1024);
	Header h;
	h.format = format_of(head);
	if (h.format.empty())
		h.other = other_format(head);
	if (h.format == "PNG" && head.size() >= 29) {
		read_png(read, head, h);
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
	} else if (h.format == "WebP" && head.size() >= 30) {
		read_webp(head, h);
	} else if (h.format == "TIFF" && head.size() >= 8) {
		read_tiff(read, head, h);
	} else if (h.format == "HEIC" || h.format == "AVIF") {
		read_heif(read, head, h);
	}
	return h;
}

std::string format_words(const std::string &format)
{
	return std::string(format == "AVIF" ? "an " : "a ") + format + " picture";
}

namespace
{

constexpr std::uint64_t mib = 1 << 20;

// Every decoder's own, the fitting's and the program's.
constexpr std::uint64_t fixed_memory = 40 * mib;

// Streaming keeps rows in flight on each of the library's four threads: per column of the
// picture, up to 3.3 KB measured (a 250 MP PNG 18260 wide; 100000x400 stretched, 2.1 KB).
constexpr std::uint64_t bytes_per_column = 3584;

} // namespace

const char *const taken_formats = "PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF";

std::uint64_t most_bytes(const Header &h)
{
	std::uint64_t px = std::uint64_t(h.width) * std::uint64_t(h.height);
	std::uint64_t raw = px * h.channels * h.bytes_per_sample;
	// Room for metadata (profiles, EXIF, comments) beside the pixels' own worst case.
	const std::uint64_t room = 64 * mib;
	if (h.format == "WebP")
		return h.extent;
	if ((h.format == "HEIC" || h.format == "AVIF") && h.extent)
		return h.extent;
	if (h.format == "PNG") // deflate's stored blocks, a filter byte a row, chunks
		return raw + raw / 64 + std::uint64_t(h.height) * 8 + room;
	if (h.format == "JPEG") // a code and its bits for every coefficient, each byte stuffed
		return px * h.channels * 8 + room;
	if (h.format == "TIFF")
		return std::max(h.extent, raw * 2 + room);
	if (h.format == "BMP") // run-length coding at its worst
		return px * 4 + room;
	// Held in memory whole, the file beside the pixels: what the limit leaves.
	std::uint64_t pixels = memory_needed(h, h.width, h.height, 0, Decoder{}).bytes;
	return max_memory > pixels ? max_memory - pixels : 0;
}

Memory memory_needed(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                     const Decoder &decoder)
{
	std::uint64_t px = std::uint64_t(w) * std::uint64_t(ht);
	std::uint64_t streamed = fixed_memory + std::uint64_t(w) * bytes_per_column;
	Memory m;
	m.bytes = streamed;
	// Bytes a pixel a decoder holds whole, measured with the library's own (GIF's frame and
	// canvas, libheif's planes and output), and what is fixed beside it.
	auto whole = [&](const std::string &kind, std::uint64_t beside, double per_pixel) {
		m.whole = kind;
		std::uint64_t fixed = fixed_memory + beside;
		m.bytes = fixed + std::uint64_t(double(px) * per_pixel);
		double room = max_memory > fixed ? double(max_memory - fixed) : 0;
		int megapixels = int(room / per_pixel / 1e6);
		m.way_out = megapixels > 0 ? "scale it down to " + std::to_string(megapixels) +
		                                 " megapixels or less first"
		                           : "the file alone is too large to hold: save its first "
		                             "picture as a PNG";
	};
	if (h.format == "JPEG" && h.progressive) {
		m.whole = "a progressive JPEG";
		m.bytes = streamed + h.coefficient_bytes;
		m.way_out = "a baseline copy, made losslessly, is streamed at any size: jpegtran "
		            "-copy all IN > baseline.jpg";
	} else if (h.format == "PNG" && (h.interlaced || decoder.every_png_whole)) {
		whole(h.interlaced ? "an interlaced PNG" : "a PNG", 0,
		      decoder.every_png_whole ? 4 : h.channels * h.bytes_per_sample);
		if (h.interlaced && !decoder.every_png_whole)
			m.way_out =
			    "a PNG without interlacing is streamed at any size: vips copy IN "
			    "plain.png";
	} else if (h.format == "GIF") {
		whole("a GIF", file_bytes, 7);
	} else if (h.format == "HEIC") {
		whole("a HEIC picture", file_bytes, 9);
	} else if (h.format == "AVIF") {
		whole("an AVIF picture", file_bytes, 14);
	} else if (h.format == "BMP") {
		whole("a BMP", 0, 4);
	} else if (h.format == "WebP") {
		if (h.animated)
			whole("an animated WebP", file_bytes, 8); // its canvas and the frame on it
		else
			m.bytes += file_bytes; // read whole, decoded scaled
	} else if (h.format == "TIFF") {
		m.bytes += std::uint64_t(h.strip_rows) * std::uint64_t(w) * h.channels *
		           h.bytes_per_sample * 2;
	}
	if (m.whole.empty())
		m.way_out = "scale it down first";
	return m;
}

std::string memory_refusal(const Header &h, std::int64_t w, std::int64_t ht,
                           std::uint64_t file_bytes, const Decoder &decoder)
{
	if (w <= 0 || ht <= 0)
		return "";
	Memory m = memory_needed(h, w, ht, file_bytes, decoder);
	if (m.bytes <= max_memory)
		return "";
	std::string how =
	    m.whole.empty() ? ", which is streamed" : ", " + m.whole + ", which is decoded whole";
	return "is " + size_text(w, ht) + how + ": that needs about " +
	       std::to_string((m.bytes + mib - 1) / mib) + " MB, over the limit of " +
	       std::to_string(max_memory / mib) + " MB; " + m.way_out;
}

Opened open_picture(const ReadAt &read, std::uint64_t size, const Decoder &decoder)
{
	Opened o;
	if (size == 0) {
		o.refusal = "is empty";
		return o;
	}
	o.header = read_header(read);
	if (!o.header.other.empty()) {
		o.refusal = "is " + o.header.other + ", which " + decoder.name +
		            " does not take: save it as a " + taken_formats + " picture";
		return o;
	}
	if (o.header.format.empty()) {
		const std::string not_picture =
		    std::string("is not a ") + taken_formats + " picture";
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
		o.refusal = "is a lossless JPEG, which " + decoder.name +
		            " cannot decode; save it as a PNG or a baseline JPEG";
		return o;
	}
	o.refusal = memory_refusal(o.header, o.header.width, o.header.height, size, decoder);
	return o;
}

std::string undecoded(const Header &h, const Decoder &decoder)
{
	if (std::find(decoder.lacks.begin(), decoder.lacks.end(), h.format) != decoder.lacks.end())
		return "is " + format_words(h.format) + ", which " + decoder.name +
		       " cannot decode: picblock import takes it, or save it as a PNG or JPEG";
	return "cannot be decoded: the " + h.format + " is damaged or cut short";
}

std::string frames_note(const Header &h, int frames)
{
	if (frames <= 1 && !(h.animated && h.format == "AVIF"))
		return "";
	bool pages = h.format == "TIFF" || h.format == "HEIC";
	std::string what = pages ? h.format + " of " : "animated " + h.format + " of ";
	std::string unit = h.format == "TIFF" ? " pages" : pages ? " pictures" : " frames";
	if (frames <= 1) // a sequence whose frames the library does not count
		return "animated " + h.format + ": the first frame is used, the others left out";
	return what + std::to_string(frames) + unit + ": the first is used, the other " +
	       std::to_string(frames - 1) + " left out";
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
