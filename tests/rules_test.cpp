// SPDX-License-Identifier: GPL-3.0-or-later
// The picture rules over crafted headers, in process: one row per fault a hostile file can
// aim at (sizes past any range, offsets past the file, lengths trusted, markers misread), and
// the JPEG marker walk beside libjpeg's own on every JPEG of the fuzz corpus.
#include "file_read.h"
#include "picture_bmp.h"
#include "picture_jpeg_check.h"
#include "picture_rules.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <jpeglib.h>
#include <limits>
#include <string>
#include <unistd.h>

namespace
{

using picture::Bytes;

Bytes be32(std::uint32_t v)
{
	return { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
		 std::uint8_t(v) };
}

Bytes le32(std::uint32_t v)
{
	return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
		 std::uint8_t(v >> 24) };
}

Bytes cat(std::initializer_list<Bytes> parts)
{
	Bytes b;
	for (const Bytes &p : parts)
		b.insert(b.end(), p.begin(), p.end());
	return b;
}

Bytes text(const std::string &s)
{
	return Bytes(s.begin(), s.end());
}

Bytes first(Bytes b, std::size_t n)
{
	b.resize(std::min(n, b.size()));
	return b;
}

picture::ReadAt reader(const Bytes &b)
{
	return [&b](std::uint64_t at, std::size_t n) {
		if (at >= b.size())
			return Bytes();
		return Bytes(b.begin() + std::ptrdiff_t(at),
		             b.begin() + std::ptrdiff_t(std::min<std::uint64_t>(at + n, b.size())));
	};
}

const picture::Decoder picblock = { false, {}, "picblock" };
const picture::Decoder browser = { true, picture::browser_lacks(), "this browser" };

Bytes png_header(std::uint32_t w, std::uint32_t h, std::uint8_t interlace = 0)
{
	return cat({ text("\x89PNG\r\n\x1a\n"),
	             be32(13),
	             text("IHDR"),
	             be32(w),
	             be32(h),
	             { 8, 2, 0, 0, interlace },
	             be32(0) });
}

Bytes bmp_header(std::int32_t w, std::int32_t h, std::uint16_t bits = 24,
                 std::uint32_t compression = 0)
{
	return cat({ text("BM"),
	             le32(0),
	             le32(0),
	             le32(54),
	             le32(40),
	             le32(std::uint32_t(w)),
	             le32(std::uint32_t(h)),
	             { 1, 0, std::uint8_t(bits), 0 },
	             le32(compression),
	             Bytes(20, 0) });
}

Bytes heic_with_ispe(std::uint32_t w, std::uint32_t h)
{
	Bytes ispe = cat({ be32(20), text("ispe"), be32(0), be32(w), be32(h) });
	return cat({ be32(24), text("ftypheic"), be32(0), text("mif1heic"), be32(8 + 20),
	             text("meta"), ispe });
}

// A progressive JPEG frame header of w x h, three components 2x2, 1x1, 1x1.
Bytes jpeg_frame(int marker, std::uint16_t w, std::uint16_t h)
{
	return { 0xff,
		 std::uint8_t(marker),
		 0,
		 17,
		 8,
		 std::uint8_t(h >> 8),
		 std::uint8_t(h),
		 std::uint8_t(w >> 8),
		 std::uint8_t(w),
		 3,
		 1,
		 0x22,
		 0,
		 2,
		 0x11,
		 1,
		 3,
		 0x11,
		 1 };
}

Bytes jpeg_exif_orientation(std::uint16_t o)
{
	Bytes tiff = cat({ text("MM"),
	                   { 0, 42 },
	                   be32(8),
	                   { 0, 1 },
	                   { 0x01, 0x12, 0, 3 },
	                   be32(1),
	                   { std::uint8_t(o >> 8), std::uint8_t(o), 0, 0 },
	                   be32(0) });
	Bytes app1 = cat({ text("Exif"), { 0, 0 }, tiff });
	std::uint16_t length = std::uint16_t(app1.size() + 2);
	return cat({ { 0xff, 0xd8, 0xff, 0xe1, std::uint8_t(length >> 8), std::uint8_t(length) },
	             app1,
	             jpeg_frame(0xc0, 64, 48),
	             { 0xff, 0xd9 } });
}

struct Crafted {
	const char *name;
	Bytes bytes;
	const char *refusal; // a part of the refusal, or "" for none
};

class CraftedHeader : public testing::TestWithParam<Crafted>
{
};

// Each row: what the rules say of it, and in both decoders' words, with no undefined
// behaviour (the sanitizer build runs this table too).
TEST_P(CraftedHeader, IsJudgedFromItsHeader)
{
	const Crafted &c = GetParam();
	for (const picture::Decoder *d : { &picblock, &browser }) {
		picture::Opened o = picture::open_picture(reader(c.bytes), c.bytes.size(), *d);
		if (*c.refusal)
			EXPECT_NE(o.refusal.find(c.refusal), std::string::npos)
			    << d->name << ": " << o.refusal;
		else
			EXPECT_EQ(o.refusal, "") << d->name;
		picture::most_bytes(o.header);
		picture::stored_profile(reader(c.bytes), o.header);
	}
}

Bytes progressive_with_ff00()
{
	// FF 00 before the frame header: libjpeg passes it over as stray bytes, never as a
	// segment whose length would jump over the frame.
	return cat({ { 0xff, 0xd8, 0xff, 0x00, 0x00, 0x40 },
	             jpeg_frame(0xc2, 10000, 10000),
	             { 0xff, 0xd9 } });
}

Bytes tiff_wrapping_strips()
{
	// 4294967295 wide, a strip of 4294967295 rows of 4 samples of 16 bits.
	auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
		return cat({ { std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(type), 0 },
		             le32(1),
		             le32(value) });
	};
	return cat({ Bytes{ 'I', 'I', '*', 0 },
	             le32(8),
	             { 5, 0 },
	             entry(256, 4, 0xffffffff),
	             entry(257, 4, 0xffffffff),
	             entry(258, 3, 16),
	             entry(277, 3, 4),
	             entry(278, 4, 0xffffffff),
	             le32(0) });
}

Bytes heif_huge_box()
{
	// A box of 2^63 bytes after the file type: its end saturates, never wraps.
	return cat({ be32(24), text("ftypheic"), be32(0), text("mif1heic"), be32(1), text("mdat"),
	             be32(0x80000000), be32(0), be32(1), text("free") });
}

Bytes png_iccp_claiming_2gb()
{
	return cat({ png_header(16, 16), be32(0x7ffffff0), text("iCCPname"), { 0, 0 } });
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CraftedHeader,
    testing::Values(
        Crafted{ "bmp_2147483648_square", bmp_header(INT32_MIN, INT32_MIN), "pixels a side" },
        Crafted{ "heic_ispe_4294967295_square", heic_with_ispe(0xffffffff, 0xffffffff),
                 "pixels a side" },
        Crafted{ "heic_ispe_over_the_limit", heic_with_ispe(60000, 60000), "over the limit" },
        Crafted{ "png_2147483647_square", png_header(0x7fffffff, 0x7fffffff), "pixels a side" },
        Crafted{ "png_interlaced_60000_square", png_header(60000, 60000, 1),
                 "an interlaced PNG, which is decoded whole" },
        Crafted{ "png_1x9000000_strip", png_header(1, 9000000), "" },
        Crafted{ "jpeg_ff00_before_the_frame", progressive_with_ff00(), "progressive JPEG" },
        Crafted{ "tiff_strip_sum_wraps", tiff_wrapping_strips(), "pixels a side" },
        Crafted{ "heif_box_of_2_63", heif_huge_box(), "" },
        Crafted{ "png_iccp_claiming_2gb", png_iccp_claiming_2gb(), "" },
        Crafted{ "bmp_34_bytes_run_length", first(bmp_header(4, 4, 8, 1), 34), "" },
        Crafted{ "jpeg_orientation_9", jpeg_exif_orientation(9), "" },
        Crafted{ "jpeg_soi_then_zeros", cat({ { 0xff, 0xd8, 0xff }, Bytes(1 << 20, 0) }), "" }),
    [](const testing::TestParamInfo<Crafted> &i) { return std::string(i.param.name); });

TEST(Rules, OrientationOutsideTheEightIsUprightWithANote)
{
	for (std::uint16_t o : { 0, 9, 255, 65535 }) {
		Bytes b = jpeg_exif_orientation(o);
		picture::Header h = picture::read_header(reader(b));
		EXPECT_EQ(h.orientation, 1) << o;
		EXPECT_NE(h.note.find("taken as upright"), std::string::npos) << o;
	}
	Bytes b = jpeg_exif_orientation(6);
	picture::Header h = picture::read_header(reader(b));
	EXPECT_EQ(h.orientation, 6);
	EXPECT_EQ(h.note, "");
}

// A stream is read no further than a whole picture's end, whatever padding follows.
TEST(Rules, PaddingAfterAWholePictureIsNotRead)
{
	Bytes png = cat({ png_header(1, 1),
	                  be32(3),
	                  text("IDAT"),
	                  { 1, 2, 3 },
	                  be32(0),
	                  be32(0),
	                  text("IEND"),
	                  be32(0) });
	Bytes gif = cat({ text("GIF89a"),
	                  { 1, 0, 1, 0, 0x80, 0, 0 },
	                  Bytes(6, 0),
	                  { 0x21, 0xf9, 4, 0, 0, 0, 0, 0 },
	                  { 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0 },
	                  { 2, 2, 0x44, 0x01, 0 },
	                  { 0x3b } });
	auto entry = [](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
		return cat({ { std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(type), 0 },
		             le32(1),
		             le32(value) });
	};
	// 2 x 1 grey, its one strip after its directory.
	Bytes tiff = cat({ Bytes{ 'I', 'I', '*', 0 },
	                   le32(8),
	                   { 6, 0 },
	                   entry(256, 3, 2),
	                   entry(257, 3, 1),
	                   entry(258, 3, 8),
	                   entry(273, 4, 8 + 2 + 6 * 12 + 4),
	                   entry(278, 3, 1),
	                   entry(279, 4, 2),
	                   le32(0),
	                   { 0x10, 0xf0 } });
	for (const Bytes &whole : { png, gif, tiff }) {
		Bytes padded = cat({ whole, Bytes(1 << 16, 0) });
		picture::Header h = picture::read_header(reader(padded));
		EXPECT_EQ(picture::most_bytes(h), whole.size()) << picture::format_name(h.format);
	}
}

// A stream whose own structure claims more than a stream is copied for is refused from its
// first bytes, whatever follows; one whose structure fits is read on.
TEST(Rules, AStructurePastTheStreamLimitIsToldFromItsHead)
{
	Bytes heic_terabyte_mdat = cat(
	    { heic_with_ispe(64, 64), be32(1), text("mdat"), be32(1 << 8), be32(0), Bytes(64, 0) });
	Bytes webp_4gb = cat({ text("RIFF"),
	                       le32(0xfffffff0),
	                       text("WEBPVP8 "),
	                       le32(0xffffffe0),
	                       { 0, 0, 0, 0x9d, 0x01, 0x2a, 64, 0, 64, 0 },
	                       Bytes(64, 0) });
	Bytes tiff_directory_past_it =
	    cat({ Bytes{ 'I', 'I', '*', 0 }, le32(0x20000000), Bytes(64, 0) });
	Bytes heic_small_mdat =
	    cat({ heic_with_ispe(64, 64), be32(8 + 64), text("mdat"), Bytes(64, 0) });
	Bytes webp_small = first(webp_4gb, 30);
	webp_small[4] = 100, webp_small[5] = webp_small[6] = webp_small[7] = 0;
	const struct {
		const char *name;
		Bytes bytes;
		bool past;
	} cases[] = {
		{ "heic_mdat_of_1_tb", heic_terabyte_mdat, true },
		{ "webp_riff_of_4_gb", webp_4gb, true },
		{ "tiff_directory_at_512_mb", tiff_directory_past_it, true },
		{ "heic_mdat_of_64_bytes", heic_small_mdat, false },
		{ "webp_riff_of_108_bytes", webp_small, false },
		{ "png_60000_square", png_header(60000, 60000), false },
	};
	for (const auto &c : cases) {
		picture::Header h = picture::read_header(reader(c.bytes));
		EXPECT_EQ(picture::structure_past_stream_limit(h), c.past) << c.name;
	}
	EXPECT_NE(picture::stream_too_long().find("give it as a file"), std::string::npos);
}

// A HEIC of a file type, a `meta` of an `iloc` box with `body` after its version, and an
// `mdat` of size 0 (to the file's end), then 4096 zeros.
Bytes heic_items_then_endless_mdat(std::uint8_t version, const Bytes &body)
{
	Bytes iloc = cat({ be32(std::uint32_t(12 + body.size())), text("iloc"),
	                   { version, 0, 0, 0 }, body });
	return cat({ be32(24), text("ftypheic"), be32(0), text("mif1heic"),
	             be32(std::uint32_t(12 + iloc.size())), text("meta"), be32(0), iloc, be32(0),
	             text("mdat"), Bytes(4096, 0) });
}

Bytes be16(std::uint16_t v)
{
	return { std::uint8_t(v >> 8), std::uint8_t(v) };
}

// A last box running to the file's end is read as far as the item locations place data, when
// they are whole and well formed; otherwise as far as before (the bound beside the pixels).
TEST(Rules, AnEndlessHeifBoxIsReadAsFarAsItsItems)
{
	const std::uint64_t unknown = 0; // read as far as before
	// 24 bytes of file type, 12 of `meta` header, 30 of `iloc`, then the `mdat` header.
	const std::uint64_t mdat_header_end = 24 + 12 + 30 + 8;
	const struct {
		const char *name;
		Bytes bytes;
		std::uint64_t extent;
	} cases[] = {
		// offsets and lengths of 4 bytes, no base: one item, two extents.
		{ "v0_two_extents",
		  heic_items_then_endless_mdat(0, cat({ { 0x44, 0x00 }, be16(1), be16(1), be16(0),
		                                        be16(2), be32(100), be32(20), be32(200),
		                                        be32(50) })),
		  250 },
		// an 8-byte base offset and construction method 0; an item in `idat` (method 1) and
		// one in another file are passed over.
		{ "v1_base_offset_and_methods",
		  heic_items_then_endless_mdat(
		      1, cat({ { 0x44, 0x80 }, be16(3), be16(1), be16(0), be16(0), be32(0), be32(900),
		               be16(1), be32(10), be32(5), be16(2), be16(1), be16(0), be32(0),
		               be32(0), be16(1), be32(5000), be32(5000), be16(3), be16(0), be16(1),
		               be32(0), be32(0), be16(1), be32(9000), be32(9000) })),
		  915 },
		// 32-bit counts and IDs, an extent index, 8-byte offsets and lengths.
		{ "v2_wide_fields",
		  heic_items_then_endless_mdat(2, cat({ { 0x88, 0x04 }, be32(1), be32(7), be16(0),
		                                        be16(0), be16(1), be32(0), be32(0),
		                                        be32(300), be32(0), be32(64) })),
		  364 },
		// items ending inside the `mdat` header still read the header.
		{ "items_before_the_mdat",
		  heic_items_then_endless_mdat(0, cat({ { 0x44, 0x00 }, be16(1), be16(1), be16(0),
		                                        be16(1), be32(0), be32(10) })),
		  mdat_header_end },
		{ "length_0_to_the_end",
		  heic_items_then_endless_mdat(0, cat({ { 0x44, 0x00 }, be16(1), be16(1), be16(0),
		                                        be16(1), be32(100), be32(0) })),
		  unknown },
		{ "lengths_of_no_bytes",
		  heic_items_then_endless_mdat(0, cat({ { 0x40, 0x00 }, be16(1), be16(1), be16(0),
		                                        be16(1), be32(100) })),
		  unknown },
		{ "offset_size_3",
		  heic_items_then_endless_mdat(0, cat({ { 0x34, 0x00 }, be16(1), be16(1), be16(0),
		                                        be16(1), { 0, 0, 100 }, be32(10) })),
		  unknown },
		{ "version_3", heic_items_then_endless_mdat(3, { 0x44, 0, 0, 0 }), unknown },
		{ "construction_method_3",
		  heic_items_then_endless_mdat(1, cat({ { 0x44, 0x00 }, be16(1), be16(1), be16(3),
		                                        be16(0), be16(1), be32(100), be32(10) })),
		  unknown },
		{ "65535_items_cut_short",
		  heic_items_then_endless_mdat(0, cat({ { 0x44, 0x00 }, be16(65535), be16(1),
		                                        be16(0), be16(1), be32(100), be32(10) })),
		  unknown },
		{ "no_items", heic_items_then_endless_mdat(0, cat({ { 0x44, 0x00 }, be16(0) })),
		  unknown },
	};
	for (const auto &c : cases) {
		picture::Header h = picture::read_header(reader(c.bytes));
		EXPECT_EQ(h.extent, c.extent) << c.name;
	}
	// An end past any range saturates, and is a stream too long to copy.
	Bytes saturating = heic_items_then_endless_mdat(
	    1, cat({ { 0x44, 0x80 }, be16(1), be16(1), be16(0), be16(0), be32(0xffffffff),
	             be32(0xffffffff), be16(1), be32(0xffffffff), be32(0xffffffff) }));
	picture::Header h = picture::read_header(reader(saturating));
	EXPECT_EQ(h.extent, std::numeric_limits<std::uint64_t>::max());
	EXPECT_TRUE(picture::structure_past_stream_limit(h));
}

TEST(Rules, ACoverOfATallStripSaysItsSizeWithoutWrapping)
{
	picture::Placement p = picture::place(1, 9000000, picture::Fit::cover);
	EXPECT_NE(p.words.find("cover to 320x2400000000"), std::string::npos) << p.words;
	EXPECT_EQ(p.to.width, 320);
	EXPECT_GT(p.to.height, 200);
}

TEST(Rules, FormatTableTellsEachFormatAndListsThem)
{
	EXPECT_EQ(picture::format_list(), "PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF");
	EXPECT_EQ(picture::format_list(true), "PNG, JPEG, GIF, BMP, WebP or AVIF");
	// An AVIF carries the general HEIF brand too: AVIF wins.
	Bytes avif = cat({ be32(24), text("ftypmif1"), be32(0), text("mif1avif") });
	EXPECT_EQ(picture::format_of(avif), picture::Format::avif);
	Bytes heic = cat({ be32(20), text("ftypheic"), be32(0), text("mif1") });
	EXPECT_EQ(picture::format_of(heic), picture::Format::heic);
	EXPECT_EQ(picture::format_of(text("GIF89a....")), picture::Format::gif);
	EXPECT_EQ(picture::format_of(text("RIFF....WAVE")), picture::Format::none);
}

std::string temp_file(const Bytes &b)
{
	char name[] = "/tmp/rules_test.XXXXXX";
	int fd = mkstemp(name);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(write(fd, b.data(), b.size()), ssize_t(b.size()));
	close(fd);
	return name;
}

// Short BMPs are refused with words, never read past their bytes.
TEST(Rules, ShortOrEmptyBmpsAreRefusedWithWords)
{
	// The last: its pixels asked for past the file's end.
	const Bytes pixels_past_the_end = {
		0x42, 0x4d, 0x46, 0, 0, 0,    0, 0,    0,    0,    0x3e, 0, 0, 0,    0x28, 0, 0,
		0,    0x08, 0,    0, 0, 0x02, 0, 0x46, 0,    0x01, 0x06, 0, 0, 0,    0x3e, 0, 0,
		0,    0x28, 0,    0, 0, 0x01, 0, 0x01, 0,    0,    0,    0, 0, 0x08, 0,    0, 0,
		0x12, 0x0b, 0,    0, 0, 0x03, 0, 0xab, 0xff, 0,    0
	};
	for (const Bytes &b :
	     { first(bmp_header(4, 4, 8, 1), 34), bmp_header(0, 4), bmp_header(4, 0),
	       first(bmp_header(4, 4), 30), pixels_past_the_end }) {
		std::string path = temp_file(b);
		InputFile in(path);
		try {
			picture::decode_bmp(path, in);
			ADD_FAILURE() << "decoded";
		} catch (const FileError &e) {
			EXPECT_NE(std::string(e.what()).find("BMP"), std::string::npos) << e.what();
		}
		unlink(path.c_str());
	}
}

// A segment claiming more than the file holds costs libjpeg's check no refills past its end.
TEST(Rules, JpegCheckSkipsAClaimedSegmentAtOnce)
{
	Bytes b = { 0xff, 0xd8, 0xff, 0xe1, 0xff, 0xff };
	std::string path = temp_file(b);
	InputFile in(path);
	auto start = std::chrono::steady_clock::now();
	picture::JpegCheck check = picture::check_jpeg(in, in.size());
	double ms =
	    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
	        .count();
	std::printf("a 6-byte JPEG claiming a 64 KB segment: checked in %.2f ms\n", ms);
	EXPECT_FALSE(check.damage.empty());
	unlink(path.c_str());
}

// Benchmarks printed, not timed: headers are read in time linear in the bytes given.
TEST(Rules, HeadersOfJunkAreReadInLinearTime)
{
	for (std::size_t mb : { 1, 20 }) {
		Bytes b = cat({ { 0xff, 0xd8, 0xff }, Bytes(mb << 20, 0) });
		auto start = std::chrono::steady_clock::now();
		picture::open_picture(reader(b), b.size(), picblock);
		double s =
		    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		std::printf("JPEG start marker and %zu MB of zeros: header told in %.3f s\n", mb,
		            s);
	}
}

// libjpeg's own reading of a JPEG's header, for the walk to be compared with.
struct LibjpegHeader {
	bool read = false;
	int width = 0, height = 0;
	bool progressive = false;
};

struct JumpErrors {
	jpeg_error_mgr mgr;
	std::jmp_buf jump;
};

LibjpegHeader libjpeg_header(const Bytes &b)
{
	LibjpegHeader out;
	jpeg_decompress_struct d;
	JumpErrors e;
	d.err = jpeg_std_error(&e.mgr);
	e.mgr.error_exit = [](j_common_ptr c) {
		std::longjmp(reinterpret_cast<JumpErrors *>(c->err)->jump, 1);
	};
	e.mgr.emit_message = [](j_common_ptr, int) {};
	jpeg_create_decompress(&d);
	if (setjmp(e.jump) == 0) {
		jpeg_mem_src(&d, b.data(), static_cast<unsigned long>(b.size()));
		if (jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK) {
			out.read = true;
			out.width = int(d.image_width), out.height = int(d.image_height);
			out.progressive = d.progressive_mode;
		}
	}
	jpeg_destroy_decompress(&d);
	return out;
}

TEST(Rules, JpegWalkFindsTheFrameLibjpegFinds)
{
	int compared = 0;
	std::vector<Bytes> jpegs = { progressive_with_ff00(), jpeg_exif_orientation(6) };
	for (const auto &e : std::filesystem::directory_iterator(RULES_CORPUS)) {
		std::ifstream in(e.path(), std::ios::binary);
		Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		if (picture::format_of(b) == picture::Format::jpeg)
			jpegs.push_back(b);
	}
	for (const Bytes &b : jpegs) {
		LibjpegHeader lj = libjpeg_header(b);
		if (!lj.read)
			continue;
		picture::Header h = picture::read_header(reader(b));
		EXPECT_EQ(h.width, lj.width);
		EXPECT_EQ(h.height, lj.height);
		EXPECT_EQ(h.progressive, lj.progressive);
		compared++;
	}
	std::printf("%d JPEGs' frames compared with libjpeg's\n", compared);
	EXPECT_GE(compared, 3);
}

} // namespace
