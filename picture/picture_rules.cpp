// SPDX-License-Identifier: GPL-3.0-or-later
// What a picture file is taken as, before anything is decoded: its header read by its
// format's row, what it would cost, and why it is refused.
#include "picture_rules.h"

#include "pcdefs.h"
#include "picture.h"
#include "rules_readers.h"

#include <algorithm>
#include <cstring>

namespace picture
{

namespace
{

std::string size_text(std::int64_t w, std::int64_t h)
{
	return std::to_string(w) + "x" + std::to_string(h);
}

// A format told by content that no decoder here takes: its words, and the command that
// converts it, from a Debian package.
struct Other {
	const char *words = "";
	const char *way_out = "";
};

Other other_format(const Bytes &b)
{
	std::string text(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 1024));
	if (starts(b, "%PDF-", 5))
		return { "a PDF document",
			 "pdftoppm -png -singlefile IN OUT (from the poppler-utils package)" };
	if (starts(b, "%!PS", 4))
		return { "a PostScript document",
			 "gs -sDEVICE=png16m -o OUT.png IN (from the ghostscript package)" };
	if (text.find("<svg") != std::string::npos)
		return { "an SVG drawing", "rsvg-convert IN -o OUT.png (from the librsvg2-bin package)" };
	if (starts(b, "\0\0\0\x0cjP  \r\n\x87\n", 12) || starts(b, "\xff\x4f\xff\x51", 4))
		return { "a JPEG 2000 picture",
			 "opj_decompress -i IN.jp2 -o OUT.png (from the libopenjp2-tools package)" };
	if (starts(b, "\xff\x0a", 2) || starts(b, "\0\0\0\x0cJXL \r\n\x87\n", 12))
		return { "a JPEG XL picture", "djxl IN OUT.png (from the libjxl-tools package)" };
	if (starts(b, "8BPS", 4))
		return { "a Photoshop document",
			 "convert 'IN[0]' OUT.png (from the imagemagick package)" };
	if (starts(b, "v/1\x01", 4))
		return { "an OpenEXR picture", "convert IN OUT.png (from the imagemagick package)" };
	if (starts(b, "ftyp", 4, 4))
		return { "a video or other media file",
			 "ffmpeg -i IN -frames:v 1 OUT.png (from the ffmpeg package)" };
	return {};
}

} // namespace

Header read_header(const ReadAt &read)
{
	Bytes head = read(0, 1024);
	Header h;
	h.format = format_of(head);
	if (h.format == Format::none) {
		Other other = other_format(head);
		h.other = other.words, h.other_way_out = other.way_out;
	}
	else
		format_row(h.format).read(read, head, h);
	return h;
}

int colour_bands(const ReadAt &read, const Header &h)
{
	const FormatRow &row = format_row(h.format);
	return row.colour_bands ? row.colour_bands(read) : 3;
}

StoredProfile stored_profile(const ReadAt &read, const Header &h)
{
	const FormatRow &row = format_row(h.format);
	return row.profile ? row.profile(read) : StoredProfile{};
}

std::uint64_t most_bytes(const Header &h)
{
	const FormatRow &row = format_row(h.format);
	return row.most_bytes ? std::min(row.most_bytes(h), max_memory) : max_memory;
}

std::string stream_too_long()
{
	return "holds more than " + std::to_string(max_memory >> 20) +
	       " MB, more than a stream is copied for: give it as a file";
}

bool structure_past_stream_limit(const Header &h)
{
	return h.extent > max_memory;
}

Memory memory_needed(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                     const Decoder &decoder)
{
	const FormatRow &row = format_row(h.format);
	if (!row.memory) {
		Memory m;
		m.bytes = streamed_memory(w);
		m.way_out = "scale it down first";
		return m;
	}
	return row.memory(h, w, ht, file_bytes, decoder);
}

std::string memory_refusal(const Header &h, std::int64_t w, std::int64_t ht,
                           std::uint64_t file_bytes, const Decoder &decoder)
{
	if (w <= 0 || ht <= 0)
		return "";
	// Past its format's largest side, or the image library's, it is no picture to decode.
	if (std::int64_t most = largest_side(h.format); w > most || ht > most)
		return "is " + size_text(w, ht) + ", larger than " + format_words(h.format) +
		       " is decoded at: " + std::to_string(most) + " pixels a side at most";
	Memory m = memory_needed(h, w, ht, file_bytes, decoder);
	if (m.bytes <= max_memory)
		return "";
	std::string how =
	    m.whole.empty() ? ", which is streamed" : ", " + m.whole + ", which is decoded whole";
	return "is " + size_text(w, ht) + how + ": that needs about " +
	       std::to_string(m.bytes / mib + (m.bytes % mib ? 1 : 0)) + " MB, over the limit of " +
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
		// A raw picture says in its own way out what to do; any other format, which to
		// save it as, and the command that does.
		const Header &h = o.header;
		o.refusal = "is " + h.other +
		            (h.format != Format::none
		                 ? ": " + h.other_way_out
		                 : ", which " + decoder.name + " does not take: save it as a " +
		                       format_list() + " picture" +
		                       (h.other_way_out.empty() ? "" : "; " + h.other_way_out +
		                                                           " makes one"));
		return o;
	}
	if (o.header.format == Format::none) {
		const std::string not_picture = "is not a " + format_list() + " picture";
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
		            " cannot decode; save it as a PNG or a baseline JPEG: ffmpeg -i IN OUT.png "
		            "(from the ffmpeg package) makes a PNG";
		return o;
	}
	// A GIF or BMP always says its size: at 0x0 a decoder would make up a pixel, or fail.
	if ((o.header.format == Format::gif || o.header.format == Format::bmp) &&
	    (o.header.width == 0 || o.header.height == 0)) {
		o.refusal = "is a " + std::to_string(o.header.width) + "x" +
		            std::to_string(o.header.height) + " " + format_name(o.header.format) +
		            ": there is no picture to show";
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
	return "cannot be decoded: the " + format_name(h.format) + " is damaged or cut short";
}

std::string frames_note(const Header &h, int frames)
{
	const std::string name = format_name(h.format);
	const std::string parts = format_row(h.format).parts;
	bool animation = parts == "frames";
	if (frames <= 1 && !(h.animated && h.format == Format::avif))
		return "";
	if (frames <= 1) // a sequence whose frames the library does not count
		return "animated " + name + ": the first frame is used, the others left out";
	std::string what = animation ? "animated " + name + " of " : name + " of ";
	return what + std::to_string(frames) + " " + parts + ": the first is used, the other " +
	       std::to_string(frames - 1) + " left out";
}

} // namespace picture
