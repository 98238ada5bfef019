// SPDX-License-Identifier: GPL-3.0-or-later
// What the rules read of a PNG: its header chunk, the chunks before its pixels, its profile,
// and what its decoding and its file can take.
#include "rules_readers.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

namespace picture
{

namespace
{

// A PNG's chunks before its pixel data, each handed to `each` with its type, where its data
// starts and its length, until `each` says stop. Returns where the walk ended: at the pixel
// data, at the file's end, or at bytes that are no chunk (0 for none of those: `each` ended it).
template <typename Each> std::uint64_t png_chunks(const ReadAt &read, Each each)
{
	Window file(read);
	for (std::uint64_t at = 8;;) {
		Bytes c = file.bytes(at, 8);
		if (c.size() < 8)
			return at;
		std::string type(c.begin() + 4, c.end());
		// Chunk types are four letters: anything else is no chunk, and the walk ends there.
		if (!std::all_of(type.begin(), type.end(),
		                 [](unsigned char l) { return std::isalpha(l); }) ||
		    type == "IDAT")
			return at;
		std::uint32_t length = be(c, 0, 4);
		// A length is at most 2^31 - 1: past that it is no chunk.
		if (length > 0x7fffffff)
			return at;
		if (!each(type, at + 8, length))
			return 0;
		at += 12 + std::uint64_t(length);
	}
}

// Where the end chunk ends, walking the chunk headers from `at` within the file's first
// 64 MB; 0 when it is not found there.
std::uint64_t png_end(const ReadAt &read, std::uint64_t at)
{
	Window file(read);
	for (; at < 64 * mib;) {
		Bytes c = file.bytes(at, 8);
		if (c.size() < 8 || !std::all_of(c.begin() + 4, c.end(),
		                                 [](unsigned char l) { return std::isalpha(l); }))
			return 0;
		std::uint32_t length = be(c, 0, 4);
		if (length > 0x7fffffff)
			return 0;
		at += 12 + std::uint64_t(length);
		if (starts(c, "IEND", 4, 4))
			return at;
	}
	return 0;
}

} // namespace

// The header chunk, and a tRNS chunk before the pixels, which adds an alpha channel.
void read_png(const ReadAt &read, const Bytes &head, Header &h)
{
	if (head.size() < 29)
		return;
	h.width = be(head, 16, 4), h.height = be(head, 20, 4);
	h.bytes_per_sample = head[24] == 16 ? 2 : 1;
	static const int channels[] = { 1, 0, 3, 3, 2, 0, 4 };
	h.channels = head[25] <= 6 && channels[head[25]] ? channels[head[25]] : 4;
	h.interlaced = head[28] != 0;
	// An animation control chunk counts the frames; a frame control chunk before the pixels
	// makes them the first frame, else they are a still beside the animation.
	std::uint32_t frames = 0;
	bool still_is_a_frame = false;
	std::uint64_t end =
	    png_chunks(read, [&](const std::string &type, std::uint64_t at, std::uint32_t length) {
		    if (type == "tRNS")
			    h.channels = std::max(h.channels + (h.channels % 2 ? 1 : 0), 2);
		    else if (type == "acTL" && length >= 4)
			    frames = be(read(at, 4), 0, 4);
		    else if (type == "fcTL")
			    still_is_a_frame = true;
		    return true;
	    });
	// Where bytes that are no chunk come before any pixel data, the decoder reads no further;
	// past the pixels, no further than the end chunk.
	Bytes there = read(end, 8);
	if (end && there.size() == 8 && !starts(there, "IDAT", 4, 4))
		h.extent = end + 8;
	else if (end && there.size() == 8)
		h.extent = png_end(read, end);
	if (frames > 0)
		h.png_frames =
		    int(std::min<std::uint64_t>(std::uint64_t(frames) + (still_is_a_frame ? 0 : 1),
		                                std::numeric_limits<int>::max()));
}

std::uint64_t png_most_bytes(const Header &h)
{
	if (h.extent)
		return h.extent;
	// Deflate's stored blocks, a filter byte a row, chunks, and room for metadata (profiles,
	// EXIF, comments) beside the pixels' own worst case.
	std::uint64_t raw = sat_mul(sat_mul(std::uint64_t(h.width), std::uint64_t(h.height)),
	                            std::uint64_t(h.channels * h.bytes_per_sample));
	return sat_add(sat_add(sat_add(raw, raw / 64), sat_mul(std::uint64_t(h.height), 8)),
	               64 * mib);
}

Memory png_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t,
                  const Decoder &decoder)
{
	if (!h.interlaced && !decoder.every_png_whole) {
		Memory m;
		m.bytes = streamed_memory(w);
		m.way_out = "scale it down first";
		return m;
	}
	Memory m =
	    whole_memory(h.interlaced ? "an interlaced PNG" : "a PNG", 0,
	                 decoder.every_png_whole ? 4 : h.channels * h.bytes_per_sample, w, ht);
	if (h.interlaced && !decoder.every_png_whole)
		m.way_out =
		    "a PNG without interlacing is streamed at any size: vips copy IN plain.png";
	return m;
}

int png_colour_bands(const ReadAt &read)
{
	Bytes head = read(25, 1);
	return !head.empty() && (head[0] == 0 || head[0] == 4) ? 1 : 3;
}

StoredProfile png_profile(const ReadAt &read)
{
	StoredProfile p;
	png_chunks(read, [&](const std::string &type, std::uint64_t at, std::uint32_t length) {
		if (type != "iCCP")
			return true;
		// Read as far as the file holds, never allocated from the length alone.
		Bytes c;
		for (std::uint64_t got = 0; got < length;) {
			Bytes part =
			    read(at + got, as_size(std::min<std::uint64_t>(length - got, mib)));
			if (part.empty())
				break;
			c.insert(c.end(), part.begin(), part.end());
			got += part.size();
		}
		// Its name, a NUL, the compression method, then the deflated profile.
		auto named = std::find(c.begin(), c.end(), 0);
		if (c.end() - named > 2) {
			p.bytes.assign(named + 2, c.end());
			p.deflated = true;
		}
		return false;
	});
	return p;
}

} // namespace picture
