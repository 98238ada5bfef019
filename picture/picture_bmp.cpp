// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture_bmp.h"

#include "bmp_decoder.h"
#include "picture_rules.h"
#include "rules_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace picture
{

namespace
{

// Reads for the decoder through the file's descriptor, never the whole file at once: the
// headers and palette as `prefix` holds them, then the pixels from where the file has them.
struct Reader {
	const InputFile &in;
	std::vector<std::uint8_t> prefix;
	std::uint64_t pixels_at;
	std::uint64_t at = 0; // in the stream the decoder sees
};

int read_some(void *user, char *data, int size)
{
	Reader &r = *static_cast<Reader *>(user);
	int done = 0;
	while (done < size && r.at < r.prefix.size())
		data[done++] = char(r.prefix[std::size_t(r.at++)]);
	if (done == size)
		return done;
	std::vector<std::uint8_t> got =
	    r.in.read_at(r.pixels_at + (r.at - r.prefix.size()), std::size_t(size - done));
	if (!got.empty()) // past the file's end nothing is read, and no null is handed on
		std::memcpy(data + done, got.data(), got.size());
	r.at += got.size();
	return done + int(got.size());
}

void skip_some(void *user, int n)
{
	static_cast<Reader *>(user)->at += n;
}

int at_end(void *user)
{
	Reader &r = *static_cast<Reader *>(user);
	return r.at >= r.prefix.size() && r.pixels_at + (r.at - r.prefix.size()) >= r.in.size();
}

void put_le(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v, int n)
{
	for (int i = 0; i < n; i++)
		b[at + i] = std::uint8_t(v >> (8 * i));
}

// The headers and palette as the decoder reads them, as every common writer writes them: an
// OS/2 1.x header and its 3-byte palette entries, or an OS/2 2.x header, as the Windows
// header of 40 bytes they share their fields with; the palette right after, whatever gap
// the file leaves before its pixels; the pixels' offset set to follow it.
std::vector<std::uint8_t> decoder_prefix(const std::string &path, const InputFile &in,
                                         std::uint32_t header, std::uint32_t bits,
                                         std::uint32_t compression, std::uint64_t offset)
{
	const std::string corrupt = "truncated or corrupt BMP: ";
	bool os2_old = header == 12, os2_new = header == 16 || header == 64;
	std::uint32_t kept = os2_old || os2_new ? 40 : header;
	std::vector<std::uint8_t> info = in.read_at(14, header);
	if (info.size() < header)
		throw FileError(path, corrupt + "header cut short");
	std::vector<std::uint8_t> p(14 + kept, 0);
	std::vector<std::uint8_t> file = in.read_at(0, 14);
	std::copy(file.begin(), file.end(), p.begin());
	if (os2_old) {
		put_le(p, 14, 40, 4);
		put_le(p, 18, le(info, 4, 2), 4);
		put_le(p, 22, le(info, 6, 2), 4);
		put_le(p, 26, le(info, 8, 2), 2);
		put_le(p, 28, le(info, 10, 2), 2);
	} else {
		std::copy(info.begin(), info.begin() + std::min<std::uint32_t>(header, kept),
		          p.begin() + 14);
		put_le(p, 14, kept, 4);
	}
	// Masks after a 40-byte header, for bit fields.
	std::uint64_t table_at = 14 + header;
	if (kept == 40 && !os2_old && !os2_new && (compression == 3 || compression == 6)) {
		std::vector<std::uint8_t> masks = in.read_at(table_at, compression == 6 ? 16 : 12);
		p.insert(p.end(), masks.begin(), masks.end());
		table_at += masks.size();
	}
	if (bits <= 8) {
		std::uint32_t entry = os2_old ? 3 : 4;
		std::uint32_t used = os2_old ? 0 : le(p, 46, 4);
		std::uint64_t room = offset > table_at ? (offset - table_at) / entry : 0;
		std::uint64_t colours = used && used <= (1u << bits) ? used : 1u << bits;
		colours = std::max<std::uint64_t>(std::min(colours, room), 1);
		std::vector<std::uint8_t> table =
		    in.read_at(table_at, std::size_t(colours * entry));
		if (table.size() < colours * entry)
			throw FileError(path, corrupt + "its palette is cut short");
		for (std::uint64_t i = 0; i < colours; i++) {
			const std::uint8_t *e = &table[std::size_t(i * entry)];
			p.insert(p.end(), { e[0], e[1], e[2], 0 });
		}
		if (os2_old)
			put_le(p, 46, std::uint32_t(colours), 4);
	}
	put_le(p, 10, std::uint32_t(p.size()), 4);
	return p;
}

// The decoder's short reasons in words of our own.
std::string reason(const char *why)
{
	static const struct {
		const char *code, *words;
	} words[] = {
		{ "not BMP", "no BMP signature" },
		{ "bad BMP", "bad header" },
		{ "unknown BMP", "unknown header size" },
		{ "BMP JPEG/PNG", "compression of a kind not read" },
		{ "BMP RLE", "run-length coding of a kind not read" },
		{ "unknown image type", "pixels of a kind not read" },
		{ "bad masks", "bad colour masks" },
		{ "invalid", "bad palette size" },
		{ "bad bpp", "bits per pixel of a kind not read" },
		{ "bad offset", "bad pixel data offset" },
		{ "too large", "size too large" },
		{ "outofmem", "out of memory" },
	};
	for (const auto &w : words)
		if (why && std::strcmp(why, w.code) == 0)
			return w.words;
	return "cannot be decoded";
}

// Windows' run-length coding of 8- and 4-bit BMPs, which the decoder leaves out: runs of one
// index, literal stretches, line ends and jumps, bottom row first. Skipped pixels are index 0.
BmpPixels decode_rle(const std::string &path, const InputFile &in, std::int64_t w, std::int64_t h,
                     int bits, std::uint32_t header, std::uint64_t offset)
{
	const std::string corrupt = "truncated or corrupt BMP: ";
	std::uint32_t colours = le(in.read_at(46, 4), 0, 4);
	if (colours == 0 || colours > (1u << bits))
		colours = 1u << bits;
	std::vector<std::uint8_t> table = in.read_at(14 + header, colours * 4);
	if (table.size() < colours * 4 || offset > in.size())
		throw FileError(path, corrupt + "its palette is cut short");
	// The largest a valid picture's coding can be: every pixel a literal, every line ended.
	std::uint64_t most =
	    sat_add(sat_add(sat_mul(sat_mul(std::uint64_t(w), std::uint64_t(h)), 2),
	                    sat_mul(std::uint64_t(h), 4)),
	            16);
	std::vector<std::uint8_t> d =
	    in.read_at(offset, std::size_t(std::min(in.size() - offset, most)));
	BmpPixels p;
	p.width = int(w), p.height = int(h), p.channels = 3;
	std::size_t n = std::size_t(w) * std::size_t(h);
	p.data.reset(new std::uint8_t[n * 3](), std::default_delete<std::uint8_t[]>());
	std::uint8_t *out = p.data.get();
	auto put = [&](std::int64_t x, std::int64_t y, unsigned index) {
		// Runs past the right edge are the padding some writers code: left out.
		if (x >= w)
			return;
		if (y >= h)
			throw FileError(path, corrupt + "a run goes past the picture's edge");
		const std::uint8_t *e = &table[std::min(index, colours - 1) * 4];
		std::uint8_t *px =
		    out + (std::size_t(h - 1 - y) * std::size_t(w) + std::size_t(x)) * 3;
		px[0] = e[2], px[1] = e[1], px[2] = e[0];
	};
	std::int64_t x = 0, y = 0;
	std::size_t at = 0;
	for (;;) {
		if (at + 2 > d.size())
			throw FileError(path,
			                corrupt + "its pixels end before the end-of-picture code");
		unsigned count = d[at], value = d[at + 1];
		at += 2;
		if (count > 0) { // a run of one index, or in 4 bits of two alternating
			for (unsigned i = 0; i < count; i++)
				put(x++, y, bits == 8 ? value : i % 2 ? value & 15 : value >> 4);
		} else if (value == 0) {
			x = 0, y++;
		} else if (value == 1) {
			break;
		} else if (value == 2) {
			if (at + 2 > d.size())
				throw FileError(path, corrupt + "its pixels end inside a jump");
			x += d[at], y += d[at + 1];
			at += 2;
		} else { // `value` literal indices, padded to a whole 16-bit word
			std::size_t bytes = bits == 8 ? value : (value + 1) / 2;
			if (at + bytes > d.size())
				throw FileError(
				    path, corrupt + "its pixels end inside a literal stretch");
			for (unsigned i = 0; i < value; i++)
				put(x++, y,
				    bits == 8 ? d[at + i]
				    : i % 2   ? d[at + i / 2] & 15
				              : d[at + i / 2] >> 4);
			at += (bytes + 1) & ~std::size_t(1);
		}
	}
	return p;
}

BmpPixels decode_bmp_pixels(const std::string &path, const InputFile &in);

} // namespace

// A V5 header's embedded ICC profile ("MBED"), which sits where its offset from the header
// says, usually after the pixels; empty for none or one not wholly in the file.
std::vector<std::uint8_t> v5_profile(const InputFile &in, std::uint32_t header)
{
	if (header < 124)
		return {};
	std::vector<std::uint8_t> v5 = in.read_at(14, 124);
	if (v5.size() < 124 || le(v5, 56, 4) != 0x4d424544)
		return {};
	std::uint64_t at = 14 + std::uint64_t(le(v5, 112, 4)), size = le(v5, 116, 4);
	if (size == 0 || at + size > in.size())
		return {};
	return in.read_at(at, std::size_t(size));
}

BmpPixels decode_bmp(const std::string &path, const InputFile &in)
{
	BmpPixels p = decode_bmp_pixels(path, in);
	p.icc = v5_profile(in, le(in.read_at(14, 4), 0, 4));
	return p;
}

namespace
{

BmpPixels decode_bmp_pixels(const std::string &path, const InputFile &in)
{
	const std::string corrupt = "truncated or corrupt BMP: ";
	std::vector<std::uint8_t> head = in.read_at(0, 34);
	std::uint32_t header = le(head, 14, 4);
	if (head.size() < 34 || (header != 12 && header != 16 && header < 40))
		throw FileError(path, corrupt + "header cut short");
	Header claimed =
	    read_header([&](std::uint64_t at, std::size_t n) { return in.read_at(at, n); });
	std::int64_t w = claimed.width, h = claimed.height;
	if (w <= 0 || h <= 0)
		throw FileError(path, corrupt + "its width or height is 0");
	// The decoder reads zeros past the end: an uncompressed BMP's length is checked here.
	std::uint32_t bits = header == 12 ? le(head, 24, 2) : le(head, 28, 2);
	std::uint32_t compression = header == 12 || header == 16 ? 0 : le(head, 30, 4);
	if (header == 64 && (compression == 3 || compression == 4))
		throw FileError(path,
		                "is an OS/2 BMP coded with Huffman or 24-bit run lengths, "
		                "which picblock does not decode: convert IN OUT.png (from the "
		                "imagemagick package) makes a PNG of it");
	std::uint64_t offset = le(head, 10, 4);
	if (compression == 0 || compression == 3 || compression == 6) {
		std::uint64_t row = sat_add(sat_mul(std::uint64_t(w), bits), 31) / 32 * 4;
		std::uint64_t end = sat_add(offset, sat_mul(row, std::uint64_t(h)));
		if (end > in.size())
			throw FileError(path, corrupt + "its pixels end after " +
			                          std::to_string(in.size()) + " bytes, " +
			                          std::to_string(end) + " expected");
	}
	if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
		if (std::int32_t(le(head, 22, 4)) < 0)
			throw FileError(path,
			                corrupt + "run-length coded rows must be bottom first");
		return decode_rle(path, in, w, h, int(bits), header, offset);
	}
	if (offset > in.size())
		throw FileError(path, corrupt + "its pixels start past its end");
	Reader reader{ in, decoder_prefix(path, in, header, bits, compression, offset), offset };
	stbi_io_callbacks io{ read_some, skip_some, at_end };
	BmpPixels p;
	stbi_uc *data = stbi_load_from_callbacks(&io, &reader, &p.width, &p.height, &p.channels, 0);
	if (!data)
		throw FileError(path, corrupt + reason(stbi_failure_reason()));
	p.data.reset(data, stbi_image_free); // 3 or 4 bytes a pixel, palettes expanded
	return p;
}

} // namespace

} // namespace picture
