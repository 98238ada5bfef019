// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a JPEG: its segments as libjpeg walks them, the frame header, EXIF
// orientation and ICC profile, and what its decoding and its file can take.
#include "rules_readers.h"

#include <algorithm>
#include <string>

namespace picture
{

namespace
{

// A JPEG's segments up to its picture data, each handed to `each` with its marker, where its
// marker's last FF is and its length field, until `each` says stop. As libjpeg reads them:
// bytes before an FF are stray, FFs are fill, an FF 00 is stray too; stand-alone markers
// have no length; a length under 2 skips nothing past the length itself.
template <typename Each> void jpeg_segments(const ReadAt &read, Each each)
{
	Window file(read);
	for (std::uint64_t at = 2;;) {
		int c = file.byte(at);
		for (;;) {
			while (c >= 0 && c != 0xff)
				c = file.byte(++at);
			do
				c = file.byte(++at);
			while (c == 0xff);
			if (c != 0)
				break;
			c = file.byte(++at);
		}
		if (c < 0)
			return;
		int marker = c;
		std::uint64_t ff = at - 1;
		at++;
		if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
			continue;
		// Start of scan ends the header; end of picture or a second start, the file.
		if (marker == 0xda || marker == 0xd9 || marker == 0xd8)
			return;
		Bytes l = file.bytes(at, 2);
		if (l.size() < 2)
			return;
		std::uint32_t length = be(l, 0, 2);
		if (!each(marker, ff, length))
			return;
		at = ff + 2 + std::max<std::uint32_t>(length, 2);
	}
}

// SOF0 to SOF15 but DHT, JPG and DAC.
bool frame_marker(int marker)
{
	return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
	       marker != 0xcc;
}

// The coefficient buffer libjpeg allocates for a progressive frame of the header `f`: every
// component's blocks, in whole MCUs, 64 coefficients of 2 bytes each.
std::uint64_t coefficient_bytes(const Bytes &f, const Header &h)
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
		blocks = sat_add(blocks, sat_mul(sat_mul(columns, f[11 + 3 * c] >> 4),
		                                 sat_mul(rows, f[11 + 3 * c] & 15)));
	return sat_mul(blocks, 64 * 2);
}

} // namespace

// The first frame header's size and kind, and the EXIF orientation.
void read_jpeg(const ReadAt &read, const Bytes &, Header &h)
{
	bool exif_read = false;
	jpeg_segments(read, [&](int marker, std::uint64_t at, std::uint32_t length) {
		if (marker == 0xe1 && !exif_read) {
			int o = exif_orientation(read(at + 4, length < 2 ? 0 : length - 2));
			exif_read = o >= 0;
			if (exif_read && (o < 1 || o > 8)) {
				h.note = "its EXIF orientation " + std::to_string(o) +
				         " is none of the eight; it is taken as upright";
				o = 1;
			}
			if (exif_read)
				h.orientation = o;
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
			h.coefficient_bytes = coefficient_bytes(f, h);
		}
		return true;
	});
}

std::uint64_t jpeg_most_bytes(const Header &h)
{
	// A code and its bits for every coefficient, each byte stuffed, and room for metadata.
	std::uint64_t px = sat_mul(std::uint64_t(h.width), std::uint64_t(h.height));
	return sat_add(sat_mul(px, std::uint64_t(h.channels) * 8), 64 * mib);
}

Memory jpeg_memory(const Header &h, std::int64_t w, std::int64_t, std::uint64_t, const Decoder &)
{
	Memory m;
	m.bytes = streamed_memory(w);
	if (!h.progressive) {
		m.way_out = "scale it down first";
		return m;
	}
	m.whole = "a progressive JPEG";
	m.bytes = sat_add(m.bytes, h.coefficient_bytes);
	m.way_out = "a baseline copy, made losslessly, is streamed at any size: jpegtran "
	            "-copy all IN > baseline.jpg";
	return m;
}

std::vector<std::uint64_t> jpeg_app1_places(const ReadAt &read)
{
	std::vector<std::uint64_t> places;
	jpeg_segments(read, [&](int marker, std::uint64_t at, std::uint32_t) {
		if (marker == 0xe1)
			places.push_back(at + 1);
		return true;
	});
	return places;
}

int jpeg_colour_bands(const ReadAt &read)
{
	int bands = 3;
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

StoredProfile jpeg_profile(const ReadAt &read)
{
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
	StoredProfile p;
	for (const Bytes &part : parts)
		p.bytes.insert(p.bytes.end(), part.begin(), part.end());
	return p;
}

} // namespace picture
