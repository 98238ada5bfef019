// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and writes the frame-stream files the emulator runners record.
#include "frame_stream.h"
#include "pcdefs.h"

#include <cstring>

namespace judge
{

namespace
{

// Turns frame-stream records into frames and writes such records. The reader takes one record per
// call: it checks the header, derives the data size from the format, reads that much and unpacks
// it to three components per pixel. Reader and writers share the magic and the field order, so a
// change to one side must be made to the other.
constexpr std::uint32_t max_side = 4096; // far beyond any VGA mode; guards against garbage

std::uint32_t le32(const std::uint8_t *p)
{
	// The top byte is widened to unsigned before the shift, since a value of 128 or more would not
	// fit a signed int once moved up 24 bits.
	return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put32(std::FILE *out, std::uint32_t v)
{
	std::uint8_t b[4] = { static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
		              static_cast<std::uint8_t>(v >> 16),
		              static_cast<std::uint8_t>(v >> 24) };
	std::fwrite(b, 1, 4, out);
}

class StreamSource : public FrameSource
{
      public:
	explicit StreamSource(const std::string &path) : path_(path)
	{
		file_ = std::fopen(path.c_str(), "rb");
		if (!file_)
			throw InputError(path + ": " + std::strerror(errno));
	}
	~StreamSource() override
	{
		std::fclose(file_);
	}

	bool next(Frame &frame) override
	{
		std::uint8_t head[stream_header_bytes];
		std::size_t got = std::fread(head, 1, sizeof head, file_);
		// The end of the file is a normal end only on a record boundary; even one byte of a
		// further header makes it a truncated record.
		if (got == 0 && std::feof(file_))
			return false;
		if (got != sizeof head)
			fail("truncated record header");
		if (std::memcmp(head, stream_magic, 4) != 0)
			fail("record without the FRM1 magic");
		std::uint32_t w = le32(head + 4), h = le32(head + 8), format = le32(head + 12);
		// Checked before any buffer is sized from these numbers. At the limit a frame has 4096 *
		// 4096 = 16777216 pixels, at most 64 MiB of data.
		if (w == 0 || h == 0 || w > max_side || h > max_side)
			fail("frame size " + std::to_string(w) + "x" + std::to_string(h) +
			     " out of range");
		std::size_t n = static_cast<std::size_t>(w) * h;
		const StreamFormat f = static_cast<StreamFormat>(format);
		std::size_t per_pixel;
		switch (f) {
		case StreamFormat::rgb888:
			per_pixel = 3;
			break;
		case StreamFormat::rgba8888:
			per_pixel = 4;
			break;
		case StreamFormat::rgb565:
			per_pixel = 2;
			break;
		case StreamFormat::indexed8:
			per_pixel = 1;
			break;
		default:
			// Does not return, so per_pixel is set whenever the code below is reached.
			fail("unknown pixel format " + std::to_string(format));
		}
		// An indexed record carries its palette after the pixels: 320x200 takes 64000 + 768 =
		// 64768 bytes.
		std::size_t size =
		    n * per_pixel + (f == StreamFormat::indexed8 ? VGA_DAC_BYTES : 0);
		raw_.resize(size);
		if (std::fread(raw_.data(), 1, size, file_) != size)
			fail("truncated frame");

		frame.width = static_cast<int>(w);
		frame.height = static_cast<int>(h);
		// Set for each record because the caller may pass in the same frame again, and a file may
		// mix formats.
		frame.bits = { 8, 8, 8 };
		frame.rgb.resize(n * 3);
		std::uint8_t *o = frame.rgb.data();
		const std::uint8_t *p = raw_.data();
		if (f == StreamFormat::rgb888) {
			std::memcpy(o, p, n * 3);
		} else if (f == StreamFormat::rgba8888) {
			// The fourth byte of each pixel is dropped.
			for (std::size_t i = 0; i < n; i++, p += 4, o += 3)
				std::memcpy(o, p, 3);
		} else if (f == StreamFormat::rgb565) {
			frame.bits = { 5, 6, 5 };
			for (std::size_t i = 0; i < n; i++, p += 2, o += 3)
				unpack_rgb16(p, true, o);
		} else {
			const std::uint8_t *pal = p + n;
			// An 8-bit index cannot reach past the 256 palette entries.
			for (std::size_t i = 0; i < n; i++, o += 3)
				std::memcpy(o, pal + 3 * p[i], 3);
		}
		// Advanced only after a complete record, so an error message gives the number and the
		// starting byte of the record that failed.
		offset_ += sizeof head + size;
		frames_++;
		return true;
	}

      private:
	[[noreturn]] void fail(const std::string &what)
	{
		throw InputError(path_ + ": frame " + std::to_string(frames_) + " at byte " +
		                 std::to_string(offset_) + ": " + what);
	}

	std::string path_;
	std::FILE *file_ = nullptr;
	std::vector<std::uint8_t> raw_;
	std::size_t offset_ = 0;
	long frames_ = 0;
};

} // namespace

bool is_frame_stream(const std::string &path)
{
	std::FILE *f = std::fopen(path.c_str(), "rb");
	if (!f)
		return false;
	char magic[4] = {};
	// A file shorter than four bytes is simply not a stream.
	bool yes = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, stream_magic, 4) == 0;
	std::fclose(f);
	return yes;
}

std::unique_ptr<FrameSource> open_frame_stream(const std::string &path)
{
	return std::make_unique<StreamSource>(path);
}

// Writes the 16 bytes that the reader expects; put32 fixes the byte order whatever the host's.
void write_record_header(std::FILE *out, int width, int height, StreamFormat format)
{
	std::fwrite(stream_magic, 1, sizeof stream_magic, out);
	put32(out, static_cast<std::uint32_t>(width));
	put32(out, static_cast<std::uint32_t>(height));
	put32(out, static_cast<std::uint32_t>(format));
}

void write_indexed_record(std::FILE *out, int width, int height, const std::uint8_t *pixels,
                          const std::uint8_t *palette)
{
	write_record_header(out, width, height, StreamFormat::indexed8);
	std::fwrite(pixels, 1, static_cast<std::size_t>(width) * height, out);
	std::fwrite(palette, 1, VGA_DAC_BYTES, out);
}

} // namespace judge
