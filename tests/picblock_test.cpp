// SPDX-License-Identifier: GPL-3.0-or-later
// picblock run as a user runs it: pictures made here through libpng and libvips, results read
// back from disk.
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <ostream>
#include <png.h>
#include <random>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vips/vips.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace
{

constexpr int W = 320, H = 200;
constexpr std::size_t pixel_count = W * H;
constexpr std::size_t block_size = pixel_count + 768;

// Built with AddressSanitizer, a process holds shadow memory and freed blocks in quarantine
// besides its own: a peak bound is the plain build's, and a test of one says so and skips.
#ifdef __SANITIZE_ADDRESS__
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
constexpr const char *sanitized_memory =
    "AddressSanitizer's shadow memory and quarantine inflate the peak: bound not judged";

using Bytes = std::vector<std::uint8_t>;

Bytes read_bytes(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path &path, const Bytes &bytes)
{
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A PNG to make: `data` holds rows top first, in the layout of `colour_type` at 8 bits.
struct Png {
	int width = W, height = H;
	int colour_type = PNG_COLOR_TYPE_RGB;
	std::vector<png_color> palette;
	Bytes alpha; // tRNS for an indexed PNG
	Bytes data;

	int channels() const
	{
		switch (colour_type) {
		case PNG_COLOR_TYPE_RGB:
			return 3;
		case PNG_COLOR_TYPE_RGBA:
			return 4;
		case PNG_COLOR_TYPE_GRAY_ALPHA:
			return 2;
		}
		return 1;
	}
	void write(const fs::path &path) const
	{
		FILE *f = std::fopen(path.c_str(), "wb");
		ASSERT_NE(f, nullptr) << path;
		png_structp png =
		    png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop info = png_create_info_struct(png);
		if (setjmp(png_jmpbuf(png))) {
			png_destroy_write_struct(&png, &info);
			std::fclose(f);
			FAIL() << "libpng could not write " << path;
		}
		png_init_io(png, f);
		png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
		             PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		if (!palette.empty())
			png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
		if (!alpha.empty())
			png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()),
			             nullptr);
		png_write_info(png, info);
		for (int y = 0; y < height; y++)
			png_write_row(png, data.data() + std::size_t(y) * width * channels());
		png_write_end(png, nullptr);
		png_destroy_write_struct(&png, &info);
		std::fclose(f);
	}
};

// An indexed PNG whose pixels sweep through the first `entries` palette entries.
Png indexed_png(int entries)
{
	Png p;
	p.colour_type = PNG_COLOR_TYPE_PALETTE;
	for (int i = 0; i < entries; i++)
		p.palette.push_back({ static_cast<png_byte>(i * 7 % 256),
		                      static_cast<png_byte>(255 - i),
		                      static_cast<png_byte>(i * 53 % 256) });
	p.data.resize(pixel_count);
	for (std::size_t i = 0; i < pixel_count; i++)
		p.data[i] = static_cast<std::uint8_t>((i % W + i / W * 3) % entries);
	return p;
}

// A truecolour PNG with `colours` distinct colours, black among them.
Png truecolour_png(int colours, int type = PNG_COLOR_TYPE_RGB)
{
	Png p;
	p.colour_type = type;
	int ch = p.channels();
	p.data.assign(pixel_count * ch, 255);
	for (std::size_t i = 0; i < pixel_count; i++) {
		int k = static_cast<int>((i * 31 + i / W) % colours);
		p.data[i * ch + 0] = static_cast<std::uint8_t>(k == 0 ? 0 : 40 + k % 200);
		p.data[i * ch + 1] = static_cast<std::uint8_t>(k == 0 ? 0 : k / 200 * 60 + 10);
		p.data[i * ch + 2] = static_cast<std::uint8_t>(k * 3 % 256);
	}
	return p;
}

// The nearest 6-bit value, worked out apart from the tool.
int six_bit(int v)
{
	return static_cast<int>(std::lround(v * 63.0 / 255.0));
}

// An 8-bit picture of `bands` channels, to be encoded by libvips in any format.
struct Picture {
	int width, height, bands;
	Bytes data;

	std::uint8_t *at(int x, int y)
	{
		return &data[(std::size_t(y) * width + x) * bands];
	}
};

// A photograph's worth of colours: smooth gradients with a fine ripple on top.
Picture photo(int w, int h, int bands = 3)
{
	Picture p{ w, h, bands, Bytes(std::size_t(w) * h * bands, 255) };
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			std::uint8_t *px = p.at(x, y);
			int v[3] = { 255 * x / w, 255 * y / h, (x * y / 7 + (x ^ y)) % 256 };
			for (int c = 0; c < std::min(bands, 3); c++)
				px[c] = static_cast<std::uint8_t>(v[c]);
		}
	return p;
}

Bytes encode(const Picture &p, const std::string &how, int frames = 1);

// An 8-bit BMP with a palette, which libvips does not write: ImageMagick's, from a PNG,
// run-length coded (its default for a palette) or not.
Bytes bmp8(const Picture &p, bool rle)
{
	std::string temp = (fs::temp_directory_path() / "picblock_test_bmp8.XXXXXX").string();
	int fd = mkstemp(temp.data());
	EXPECT_GE(fd, 0);
	close(fd);
	write_bytes(temp, encode(p, "png"));
	std::string cmd = "convert 'png:" + temp + "' -type Palette " +
	                  (rle ? "-compress RLE" : "-compress none") + " 'BMP3:" + temp + "'";
	EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
	Bytes b = read_bytes(temp);
	fs::remove(temp);
	EXPECT_GE(b.size(), 30u);
	EXPECT_EQ(b[28], 8) << "bits per pixel";
	EXPECT_EQ(b[30], rle ? 1 : 0) << "compression";
	return b;
}

// Encodes through libvips: "png", "png16", "png-interlaced", "jpeg", "jpeg-progressive",
// "jpeg-cmyk", "gif", "bmp", "bmp8", "bmp8-rle", "webp", "tiff", "heic", "avif"; `frames` stacks
// the picture as an animated GIF's pages.
Bytes encode(const Picture &p, const std::string &how, int frames)
{
	if (how == "bmp8" || how == "bmp8-rle")
		return bmp8(p, how == "bmp8-rle");
	static bool started = VIPS_INIT("picblock_test") == 0;
	EXPECT_TRUE(started);
	Bytes stacked;
	for (int i = 0; i < frames; i++)
		stacked.insert(stacked.end(), p.data.begin(), p.data.end());
	VipsImage *im = vips_image_new_from_memory_copy(
	    stacked.data(), stacked.size(), p.width, p.height * frames, p.bands, VIPS_FORMAT_UCHAR);
	VipsImage *out = nullptr;
	if (how == "png16") {
		VipsImage *wide = nullptr, *shifted = nullptr;
		vips_cast_ushort(im, &wide, nullptr);
		vips_lshift_const1(wide, &shifted, 8, nullptr);
		vips_copy(shifted, &out, "interpretation",
		          p.bands >= 3 ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16,
		          nullptr);
		for (VipsImage *made : { im, wide, shifted })
			g_object_unref(made);
		im = out;
	} else if (how == "jpeg-cmyk") {
		vips_copy(im, &out, "interpretation", VIPS_INTERPRETATION_CMYK, nullptr);
		g_object_unref(im);
		im = out;
	}
	if (frames > 1)
		vips_image_set_int(im, "page-height", p.height);
	void *buf = nullptr;
	std::size_t len = 0;
	int failed = -1;
	if (how == "png" || how == "png16")
		failed = vips_pngsave_buffer(im, &buf, &len, nullptr);
	else if (how == "png-interlaced")
		failed = vips_pngsave_buffer(im, &buf, &len, "interlace", TRUE, nullptr);
	else if (how == "jpeg" || how == "jpeg-cmyk")
		failed = vips_jpegsave_buffer(im, &buf, &len, "Q", 95, nullptr);
	else if (how == "jpeg-progressive")
		failed = vips_jpegsave_buffer(im, &buf, &len, "interlace", TRUE, nullptr);
	else if (how == "gif")
		failed = vips_gifsave_buffer(im, &buf, &len, nullptr);
	else if (how == "bmp")
		failed = vips_magicksave_buffer(im, &buf, &len, "format", "bmp", nullptr);
	else if (how == "webp")
		failed = vips_webpsave_buffer(im, &buf, &len, nullptr);
	else if (how == "tiff")
		failed = vips_tiffsave_buffer(im, &buf, &len, "compression",
		                              VIPS_FOREIGN_TIFF_COMPRESSION_LZW, nullptr);
	else if (how == "heic" || how == "avif")
		failed = vips_heifsave_buffer(im, &buf, &len, "compression",
		                              how == "heic" ? VIPS_FOREIGN_HEIF_COMPRESSION_HEVC
		                                            : VIPS_FOREIGN_HEIF_COMPRESSION_AV1,
		                              nullptr);
	g_object_unref(im);
	EXPECT_EQ(failed, 0) << how << ": " << vips_error_buffer();
	Bytes bytes(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	g_free(buf);
	return bytes;
}

// A PNG that claims `w` x `h` in its header and holds a few bytes of pixels.
Bytes png_claiming(std::uint32_t w, std::uint32_t h, bool interlaced = false)
{
	Bytes b = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
	auto be32 = [&](std::uint32_t v) {
		for (int s = 24; s >= 0; s -= 8)
			b.push_back(static_cast<std::uint8_t>(v >> s));
	};
	auto chunk = [&](const char *type, const Bytes &data) {
		be32(static_cast<std::uint32_t>(data.size()));
		std::size_t start = b.size();
		b.insert(b.end(), type, type + 4);
		b.insert(b.end(), data.begin(), data.end());
		be32(static_cast<std::uint32_t>(
		    crc32(0, &b[start], static_cast<uInt>(b.size() - start))));
	};
	Bytes ihdr;
	for (std::uint32_t v : { w, h })
		for (int s = 24; s >= 0; s -= 8)
			ihdr.push_back(static_cast<std::uint8_t>(v >> s));
	ihdr.insert(ihdr.end(), { 8, 2, 0, 0, std::uint8_t(interlaced) }); // 8-bit RGB
	chunk("IHDR", ihdr);
	Bytes row(1 + 3 * 64, 0), packed(compressBound(uLong(row.size())));
	uLongf packed_size = uLongf(packed.size());
	compress(packed.data(), &packed_size, row.data(), uLong(row.size()));
	packed.resize(packed_size);
	chunk("IDAT", packed);
	chunk("IEND", {});
	return b;
}

// What the DAC shows of pixel `i`: its palette entry at 8 bits.
std::array<int, 3> shown(const Bytes &block, std::size_t i)
{
	const std::uint8_t *e = &block[pixel_count + block[i] * 3];
	auto eight = [](int v) { return (v << 2) | (v >> 4); };
	return { eight(e[0]), eight(e[1]), eight(e[2]) };
}

struct Outcome {
	int exit_code;
	std::string out, err;
};

class Picblock : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "picblock_test.XXXXXX").string();
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		base = pattern;
		dir = base / "work";
		fs::create_directory(dir);
		fs::create_directory(base / "tmp");
	}
	void TearDown() override
	{
		fs::remove_all(base);
	}

	Outcome run(const std::vector<std::string> &args)
	{
		// Its own TMPDIR, to see that neither picblock nor a library leaves a file there.
		std::string cmd = "TMPDIR='" + (base / "tmp").string() + "' '" + PICBLOCK + "'";
		for (const std::string &a : args)
			cmd += " '" + a + "'";
		cmd +=
		    " >'" + (base / "stdout").string() + "' 2>'" + (base / "stderr").string() + "'";
		int status = std::system(cmd.c_str());
		Bytes out = read_bytes(base / "stdout"), err = read_bytes(base / "stderr");
		return { WIFEXITED(status) ? WEXITSTATUS(status) : -1,
			 std::string(out.begin(), out.end()), std::string(err.begin(), err.end()) };
	}
	std::string path(const std::string &name) const
	{
		return (dir / name).string();
	}
	// Imports, expecting success, and returns the block.
	Bytes import(const Png &png)
	{
		png.write(path("in.png"));
		Outcome r = run({ "import", path("in.png"), path("out.bin") });
		EXPECT_EQ(r.exit_code, 0) << r.err;
		return read_bytes(path("out.bin"));
	}
	// Writes `bytes` as `name`, imports it with `options`, expecting success.
	Bytes import_bytes(const Bytes &bytes, const std::string &name = "in",
	                   const std::vector<std::string> &options = {})
	{
		write_bytes(path(name), bytes);
		std::vector<std::string> args = { "import", path(name), path("out.bin") };
		args.insert(args.end(), options.begin(), options.end());
		last = run(args);
		EXPECT_EQ(last.exit_code, 0) << last.err;
		return read_bytes(path("out.bin"));
	}
	// Exports and imports the result again, expecting the same block back.
	void expect_round_trip(const Bytes &block)
	{
		write_bytes(path("rt.bin"), block);
		Outcome e = run({ "export", path("rt.bin"), path("rt.png") });
		ASSERT_EQ(e.exit_code, 0) << e.err;
		Outcome i = run({ "import", path("rt.png"), path("rt2.bin") });
		ASSERT_EQ(i.exit_code, 0) << i.err;
		EXPECT_TRUE(read_bytes(path("rt2.bin")) == block) << "round trip changed the block";
	}

	void expect_no_temporary_files()
	{
		EXPECT_TRUE(fs::is_empty(base / "tmp")) << "files left in TMPDIR";
	}

	fs::path base, dir;
	Outcome last;
};

TEST_F(Picblock, IndexedPngKeepsIndicesAndPaletteOrder)
{
	Png png = indexed_png(40); // a short palette: entries 40..255 come out black
	Bytes block = import(png);
	ASSERT_EQ(block.size(), block_size);
	EXPECT_TRUE(std::equal(png.data.begin(), png.data.end(), block.begin()));
	for (int i = 0; i < 256; i++) {
		const std::uint8_t *entry = &block[pixel_count + i * 3];
		if (i < 40) {
			EXPECT_EQ(entry[0], six_bit(png.palette[i].red)) << "entry " << i;
			EXPECT_EQ(entry[1], six_bit(png.palette[i].green)) << "entry " << i;
			EXPECT_EQ(entry[2], six_bit(png.palette[i].blue)) << "entry " << i;
		} else {
			EXPECT_EQ(entry[0] | entry[1] | entry[2], 0) << "entry " << i;
		}
	}
	expect_round_trip(block);
}

TEST_F(Picblock, TruecolourPngGetsAPaletteWithBlackFirst)
{
	for (int type : { PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA }) {
		SCOPED_TRACE(type == PNG_COLOR_TYPE_RGB ? "RGB" : "RGBA");
		Png png = truecolour_png(256, type);
		Bytes block = import(png);
		ASSERT_EQ(block.size(), block_size);
		EXPECT_EQ(block[pixel_count] | block[pixel_count + 1] | block[pixel_count + 2], 0);
		int ch = png.channels();
		for (std::size_t i = 0; i < pixel_count; i += 97) {
			const std::uint8_t *entry = &block[pixel_count + block[i] * 3];
			ASSERT_EQ(entry[0], six_bit(png.data[i * ch + 0])) << "pixel " << i;
			ASSERT_EQ(entry[1], six_bit(png.data[i * ch + 1])) << "pixel " << i;
			ASSERT_EQ(entry[2], six_bit(png.data[i * ch + 2])) << "pixel " << i;
		}
		// The same PNG gives the same block: the palette does not depend on chance.
		EXPECT_TRUE(import(png) == block);
		expect_round_trip(block);
	}
}

TEST_F(Picblock, ExportThenImportKeepsEveryBlockByte)
{
	// Every index on screen and every 6-bit value in the palette, some entries unused.
	Bytes block(block_size);
	for (std::size_t i = 0; i < pixel_count; i++)
		block[i] = static_cast<std::uint8_t>(i * 131 % 251);
	for (std::size_t i = 0; i < 768; i++)
		block[pixel_count + i] = static_cast<std::uint8_t>(i * 5 % 64);
	expect_round_trip(block);
}

TEST_F(Picblock, BlockIsTakenAsItStandsAndABadOneSaysWhy)
{
	Bytes block(block_size);
	for (std::size_t i = 0; i < block_size; i++)
		block[i] = static_cast<std::uint8_t>(i < pixel_count ? i * 7 % 256 : i % 64);
	EXPECT_TRUE(import_bytes(block, "given.bin") == block);
	EXPECT_EQ(last.out, path("given.bin") + ": picture block, taken as it stands\n");
	block[pixel_count + 5] = 64;
	write_bytes(path("bad.bin"), block);
	Outcome r = run({ "import", path("bad.bin"), path("bad-out.bin") });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(r.err, "picblock: " + path("bad.bin") +
	                     ": is not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture, "
	                     "nor a picture block: palette entry 1 has blue 64, over 63\n");
	EXPECT_FALSE(fs::exists(path("bad-out.bin")));
}

TEST_F(Picblock, ComponentsRoundToTheNearestSixBitValue)
{
	// 8 bits in, 6 bits out; the cases either side of each rounding edge.
	const std::map<int, int> cases = { { 0, 0 },    { 2, 0 },    { 3, 1 },    { 6, 1 },
		                           { 7, 2 },    { 127, 31 }, { 128, 32 }, { 129, 32 },
		                           { 251, 62 }, { 252, 62 }, { 253, 63 }, { 255, 63 } };
	// A greyscale PNG holding all 256 levels, so every value goes through the tool.
	Png png;
	png.colour_type = PNG_COLOR_TYPE_GRAY;
	png.data.resize(pixel_count);
	for (std::size_t i = 0; i < pixel_count; i++)
		png.data[i] = static_cast<std::uint8_t>(i % 256);
	Bytes block = import(png);
	ASSERT_EQ(block.size(), block_size);
	auto level = [&](int v) { return block[pixel_count + block[v] * 3]; };
	for (auto [in, out] : cases)
		EXPECT_EQ(level(in), out) << "8-bit " << in;
	for (int v = 0; v < 256; v++) {
		EXPECT_EQ(level(v), six_bit(v)) << "8-bit " << v;
		const std::uint8_t *entry = &block[pixel_count + block[v] * 3];
		EXPECT_TRUE(entry[0] == entry[1] && entry[1] == entry[2]) << "grey " << v;
	}
}

TEST_F(Picblock, CheckPrintsTheFigures)
{
	Bytes block(block_size, 0);
	for (std::size_t i = 16000; i < pixel_count; i++)
		block[i] = i % 2 ? 7 : 200;
	block[pixel_count + 7 * 3] = 63;
	block[pixel_count + 200 * 3 + 2] = 5;
	write_bytes(path("ok.bin"), block);
	Outcome r = run({ "check", path("ok.bin") });
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("valid picture block"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("colours used: 3"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("25.00%"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("palette range: 0..63"), std::string::npos) << r.out;
}

TEST_F(Picblock, HelpAndUsage)
{
	Outcome help = run({ "--help" });
	EXPECT_EQ(help.exit_code, 0);
	for (const char *word :
	     { "import", "export", "check", "HEIC", "AVIF", "WebP", "TIFF", "300 MB" })
		EXPECT_NE(help.out.find(word), std::string::npos) << help.out;
	Outcome import_help = run({ "import", "--help" });
	// The help is wrapped at 80 columns: its words are looked for across its line breaks.
	std::string flat;
	for (char c : import_help.out)
		if (c != '\n' && !(c == ' ' && !flat.empty() && flat.back() == ' '))
			flat += c;
		else if (c == '\n' && !flat.empty() && flat.back() != ' ')
			flat += ' ';
	for (const char *word : { "--fit", "--background", "--dither", "300 MB", "held whole" })
		EXPECT_NE(flat.find(word), std::string::npos) << import_help.out;
	EXPECT_NE(run({}).exit_code, 0);
	EXPECT_NE(run({ "import", path("only-one-argument.png") }).exit_code, 0);
	// The words --fit takes, as they are typed, not CLI11's enumeration.
	EXPECT_NE(import_help.out.find("--fit contain|cover|stretch"), std::string::npos)
	    << import_help.out;
	EXPECT_EQ(import_help.out.find("ENUM"), std::string::npos) << import_help.out;
}

// Every way of calling it wrongly: exit code 2, what is wrong said, nothing written.
struct Usage {
	std::vector<std::string> args; // "in.png" and "out" name files under the work dir
	const char *said;
};

const Usage usage_errors[] = {
	{ {}, "name a command: import, export or check" },
	{ { "improt", "in.png", "out" },
	  "improt is not a command; the commands are import, export and check" },
	{ { "import", "in.png" }, "OUT is required" },
	{ { "import", "in.png", "out", "more" }, "The following argument was not expected: more" },
	{ { "import", "in.png", "out", "--fit", "squash" },
	  "--fit: squash is not a word it takes: contain, cover or stretch" },
	{ { "import", "in.png", "out", "--fit", "1" }, "--fit: 1 is not a word it takes" },
	{ { "import", "in.png", "out", "--background", "blue" },
	  "--background: blue is not a colour RRGGBB" },
	{ { "import", "in.png", "out", "--dither", "maybe" }, "--dither: maybe is not a word" },
	{ { "import", "in.png", "out", "--bogus" }, "--bogus is an unknown option" },
	{ { "import", "-x.jpg", "out" }, "-x.jpg is an unknown option (a file named -x.jpg is ./-x.jpg)" },
	{ { "--verbose" }, "--verbose is an unknown option" },
	{ { "export", "in.png" }, "OUT.png is required" },
	{ { "check" }, "IN is required" },
};

TEST_F(Picblock, UsageErrorsShareOneExitCode)
{
	write_bytes(path("in.png"), encode(photo(40, 30), "png"));
	for (const Usage &u : usage_errors) {
		std::vector<std::string> args;
		for (const std::string &a : u.args)
			args.push_back(a == "in.png" || a == "out" ? path(a) : a);
		Outcome r = run(args);
		std::string line = u.args.empty() ? "(none)" : u.args[0];
		for (std::size_t i = 1; i < u.args.size(); i++)
			line += " " + u.args[i];
		EXPECT_EQ(r.exit_code, 2) << line << "\n" << r.err;
		EXPECT_NE(r.err.find(std::string("picblock: ") + u.said), std::string::npos)
		    << line << "\n"
		    << r.err;
		EXPECT_EQ(r.out, "") << line;
		EXPECT_FALSE(fs::exists(path("out"))) << line;
	}
}

// Each format, as a picture of another shape than the screen's: it imports, fitted with bands
// of black at entry 0, with every palette byte within the DAC's 6 bits.
struct Format {
	const char *name;
	const char *how;
	int bands;
	const char *reported;

	friend void PrintTo(const Format &f, std::ostream *os)
	{
		*os << f.name;
	}
};

const Format formats[] = {
	{ "PngRgb", "png", 3, "PNG" },
	{ "PngGrey", "png", 1, "PNG" },
	{ "PngRgba", "png", 4, "PNG" },
	{ "PngGreyAlpha", "png", 2, "PNG" },
	{ "Png16Bit", "png16", 3, "PNG" },
	{ "PngInterlaced", "png-interlaced", 3, "PNG" },
	{ "JpegBaseline", "jpeg", 3, "JPEG" },
	{ "JpegProgressive", "jpeg-progressive", 3, "JPEG" },
	{ "JpegGrey", "jpeg", 1, "JPEG" },
	{ "JpegCmyk", "jpeg-cmyk", 4, "JPEG" },
	{ "Gif", "gif", 3, "GIF" },
	{ "Bmp8", "bmp8", 3, "BMP" },
	{ "Bmp8Rle", "bmp8-rle", 3, "BMP" },
	{ "Bmp24", "bmp", 3, "BMP" },
	{ "Bmp32", "bmp", 4, "BMP" },
};

class PicblockFormat : public Picblock, public ::testing::WithParamInterface<Format>
{
};

TEST_P(PicblockFormat, ImportsWithBandsAtEntryZero)
{
	const Format &f = GetParam();
	// Square: 240 of the 4:3 screen's 320 by 240, so 240 columns and 240 / 1.2 = 200 lines.
	Bytes block = import_bytes(encode(photo(300, 300, f.bands), f.how), "picture.dat");
	ASSERT_EQ(block.size(), block_size);
	EXPECT_EQ(block[pixel_count] | block[pixel_count + 1] | block[pixel_count + 2], 0);
	EXPECT_LE(*std::max_element(block.begin() + pixel_count, block.end()), 63);
	for (std::size_t i : { std::size_t(0), std::size_t(W - 1), pixel_count - 1 })
		EXPECT_EQ(block[i], 0) << "pixel " << i << " is in a band";
	EXPECT_NE(block[100 * W + 160], 0);
	EXPECT_NE(last.out.find(std::string(f.reported) + " 300x300, "), std::string::npos)
	    << last.out;
	EXPECT_NE(last.out.find(", contain to 240x200"), std::string::npos) << last.out;
	EXPECT_NE(last.out.find("PSNR "), std::string::npos) << last.out;
	EXPECT_EQ(std::count(last.out.begin(), last.out.end(), '\n'), 1) << last.out;
	expect_no_temporary_files();
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockFormat, ::testing::ValuesIn(formats),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Picblock, CircleStaysRoundFrom640x480)
{
	// A disc 360 pixels across fills 180 columns and 150 of the screen's taller lines.
	Picture p{ 640, 480, 3, Bytes(640 * 480 * 3, 0) };
	for (int y = 0; y < 480; y++)
		for (int x = 0; x < 640; x++)
			if ((x - 320) * (x - 320) + (y - 240) * (y - 240) <= 180 * 180)
				std::fill_n(p.at(x, y), 3, 255);
	Bytes block = import_bytes(encode(p, "png"));
	int left = W, right = -1, top = H, bottom = -1;
	for (std::size_t i = 0; i < pixel_count; i++)
		if (shown(block, i)[0] >= 128) {
			int x = int(i % W), y = int(i / W);
			left = std::min(left, x), right = std::max(right, x);
			top = std::min(top, y), bottom = std::max(bottom, y);
		}
	EXPECT_NEAR(right - left + 1, 180, 1);
	EXPECT_NEAR(bottom - top + 1, 150, 1);
	EXPECT_NEAR((left + right) / 2.0, 159.5, 1);
	EXPECT_NEAR((top + bottom) / 2.0, 99.5, 1);
	EXPECT_NE(last.out.find("PNG 640x480, contain to 320x200,"), std::string::npos) << last.out;
}

TEST_F(Picblock, FitModesShapeTheScreen)
{
	// 2:1, wider than the screen: contain leaves bands above and below, cover crops the
	// sides and shows no band, stretch fills it; each in its own colours.
	Picture p = photo(800, 400);
	Bytes png = encode(p, "png");
	const std::map<std::string, std::string> said = {
		{ "contain", "contain to 320x133, bands" },
		{ "cover", "cover to 480x200, middle 320x200 kept" },
		{ "stretch", "stretch to 320x200" },
	};
	for (const auto &[fit, line] : said) {
		SCOPED_TRACE(fit);
		Bytes block = import_bytes(png, "in", { "--fit", fit, "--background", "102030" });
		EXPECT_NE(last.out.find(line), std::string::npos) << last.out;
		bool bands = fit == "contain";
		EXPECT_EQ(block[0] == 0 && block[pixel_count - 1] == 0, bands);
		if (bands) {
			EXPECT_EQ(shown(block, 0), (std::array<int, 3>{ 0x10, 0x20, 0x30 }));
		}
	}
}

TEST_F(Picblock, ScreenSizedPictureIsTakenPixelForPixel)
{
	// Every pixel different from its neighbours, so any scaling or shifting would show;
	// 250 colours, each its own after rounding to 6 bits.
	Picture p{ W, H, 3, Bytes(pixel_count * 3) };
	for (int y = 0; y < H; y++)
		for (int x = 0; x < W; x++) {
			int k = (x * 7 + y * 13) % 250;
			std::uint8_t *px = p.at(x, y);
			px[0] = static_cast<std::uint8_t>(k % 10 * 28);
			px[1] = static_cast<std::uint8_t>(k / 10 * 10);
			px[2] = static_cast<std::uint8_t>(k % 2 * 200 + 4);
		}
	for (const char *how : { "png", "bmp", "bmp8", "bmp8-rle" }) {
		SCOPED_TRACE(how);
		Bytes block = import_bytes(encode(p, how));
		EXPECT_NE(last.out.find("pixel for pixel"), std::string::npos) << last.out;
		EXPECT_NE(last.out.find("(exact)"), std::string::npos) << last.out;
		for (std::size_t i = 0; i < pixel_count; i++)
			for (int c = 0; c < 3; c++)
				ASSERT_EQ(shown(block, i)[c], (six_bit(p.data[i * 3 + c]) << 2) |
				                                  (six_bit(p.data[i * 3 + c]) >> 4))
				    << "pixel " << i;
	}
}

TEST_F(Picblock, TransparentLogoComesOutOnBlack)
{
	// A red disc with a soft edge on a transparent field, smaller than the screen.
	Picture p{ 200, 150, 4, Bytes(200 * 150 * 4, 0) };
	for (int y = 0; y < 150; y++)
		for (int x = 0; x < 200; x++) {
			double r = std::hypot(x - 100, y - 75);
			std::uint8_t *px = p.at(x, y);
			px[0] = 230, px[1] = 20, px[2] = 20;
			px[3] = static_cast<std::uint8_t>(std::clamp((60 - r) * 40, 0.0, 255.0));
		}
	Bytes png = encode(p, "png");
	Bytes block = import_bytes(png);
	EXPECT_EQ(shown(block, 0), (std::array<int, 3>{ 0, 0, 0 }));
	for (std::size_t i : { std::size_t(0), std::size_t(20 * W + 20), pixel_count - 1 })
		EXPECT_EQ(block[i], 0) << "pixel " << i;
	auto centre = shown(block, 100 * W + 160);
	EXPECT_NEAR(centre[0], 230, 8);
	EXPECT_NEAR(centre[1], 20, 8);
	// Over another background, the field and the bands take its colour, still at entry 0.
	block = import_bytes(png, "in", { "--background", "#FFFFFF" });
	EXPECT_EQ(shown(block, 0), (std::array<int, 3>{ 255, 255, 255 }));
	EXPECT_EQ(block[20 * W + 20], 0);
	EXPECT_EQ(block[0], 0);
}

TEST_F(Picblock, QuantizesToTheDacWithAndWithoutDither)
{
	Bytes jpeg = encode(photo(640, 400), "jpeg");
	Bytes dithered = import_bytes(jpeg);
	EXPECT_NE(last.out.find("256 colours (quantized, dithered)"), std::string::npos)
	    << last.out;
	double psnr = std::atof(last.out.substr(last.out.find("PSNR ") + 5).c_str());
	EXPECT_GT(psnr, 25) << last.out;
	Bytes plain = import_bytes(jpeg, "in", { "--dither", "none" });
	EXPECT_NE(last.out.find("(quantized), PSNR"), std::string::npos) << last.out;
	EXPECT_FALSE(plain == dithered);
	for (const Bytes *b : { &dithered, &plain }) {
		EXPECT_LE(*std::max_element(b->begin() + pixel_count, b->end()), 63);
		// No background: entry 0 is the darkest colour in use.
		auto dark =
		    shown(*b, std::find(b->begin(), b->begin() + pixel_count, 0) - b->begin());
		for (std::size_t i = 0; i < pixel_count; i += 37) {
			auto s = shown(*b, i);
			ASSERT_LE(299 * dark[0] + 587 * dark[1] + 114 * dark[2],
			          299 * s[0] + 587 * s[1] + 114 * s[2]);
		}
	}
	// The same input gives the same block.
	EXPECT_TRUE(import_bytes(jpeg) == dithered);
}

TEST_F(Picblock, AnimatedGifUsesTheFirstFrameAndSaysSo)
{
	Picture p{ 160, 100, 3, Bytes(160 * 100 * 3, 40) };
	Bytes block = import_bytes(encode(p, "gif", 3));
	EXPECT_NE(
	    last.out.find("animated GIF of 3 frames: the first is used, the other 2 left out"),
	    std::string::npos)
	    << last.out;
	EXPECT_EQ(std::count(last.out.begin(), last.out.end(), '\n'), 2) << last.out;
}

// `png` with an animation control after its header: its own picture as the first frame and
// `frames - 1` copies of it.
Bytes animated_png(const Bytes &png, std::uint32_t frames)
{
	auto be32 = [](Bytes &b, std::uint32_t v) {
		for (int s = 24; s >= 0; s -= 8)
			b.push_back(static_cast<std::uint8_t>(v >> s));
	};
	Bytes out(png.begin(), png.begin() + 8), ihdr, idat;
	auto chunk = [&](const char *type, const Bytes &data) {
		be32(out, static_cast<std::uint32_t>(data.size()));
		std::size_t start = out.size();
		out.insert(out.end(), type, type + 4);
		out.insert(out.end(), data.begin(), data.end());
		be32(out, static_cast<std::uint32_t>(
		              crc32(0, &out[start], static_cast<uInt>(out.size() - start))));
	};
	for (std::size_t at = 8; at + 12 <= png.size();) {
		std::size_t n =
		    std::size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
		std::string type(png.begin() + at + 4, png.begin() + at + 8);
		Bytes &kept = type == "IHDR" ? ihdr : idat;
		if (type == "IHDR" || type == "IDAT")
			kept.insert(kept.end(), png.begin() + at + 8, png.begin() + at + 8 + n);
		at += 12 + n;
	}
	std::uint32_t sequence = 0;
	auto frame_control = [&] {
		Bytes c;
		be32(c, sequence++);
		c.insert(c.end(), ihdr.begin(), ihdr.begin() + 8); // the header's width and height
		be32(c, 0);                                        // at the top left
		be32(c, 0);
		c.insert(c.end(),
		         { 0, 1, 0, 10, 0, 0 }); // a tenth of a second, no disposal, no blend
		chunk("fcTL", c);
	};
	chunk("IHDR", ihdr);
	Bytes control;
	be32(control, frames);
	be32(control, 0); // played for ever
	chunk("acTL", control);
	frame_control();
	chunk("IDAT", idat);
	for (std::uint32_t i = 1; i < frames; i++) {
		frame_control();
		Bytes data;
		be32(data, sequence++);
		data.insert(data.end(), idat.begin(), idat.end());
		chunk("fdAT", data);
	}
	chunk("IEND", {});
	return out;
}

TEST_F(Picblock, AnimatedPngUsesTheFirstFrameAndSaysSo)
{
	// Fitted, and taken pixel for pixel by the screen's own path.
	for (auto [w, h] : { std::pair{ 160, 100 }, std::pair{ W, H } }) {
		SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
		Picture p = photo(w, h);
		Bytes still = import_bytes(encode(p, "png"), "in.png");
		Bytes block = import_bytes(animated_png(encode(p, "png"), 3), "in.png");
		EXPECT_NE(last.out.find("in.png: animated PNG of 3 frames: the first is used, the "
		                        "other 2 left out"),
		          std::string::npos)
		    << last.out;
		EXPECT_TRUE(block == still);
	}
}

// A picture as libvips holds it, released when it goes.
struct Vips {
	VipsImage *im = nullptr;
	explicit Vips(VipsImage *i = nullptr) : im(i) {}
	~Vips()
	{
		if (im)
			g_object_unref(im);
	}
	Vips(const Vips &) = delete;
	Vips &operator=(const Vips &) = delete;
};

VipsImage *vips_of(const Picture &p)
{
	static bool started = VIPS_INIT("picblock_test") == 0;
	EXPECT_TRUE(started);
	return vips_image_new_from_memory_copy(p.data.data(), p.data.size(), p.width, p.height,
	                                       p.bands, VIPS_FORMAT_UCHAR);
}

// A JPEG of `im` as a camera writes it, its metadata (orientation, profile) kept.
Bytes camera_jpeg(VipsImage *im)
{
	void *buf = nullptr;
	std::size_t len = 0;
	EXPECT_EQ(vips_jpegsave_buffer(im, &buf, &len, "Q", 95, nullptr), 0) << vips_error_buffer();
	Bytes bytes(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	g_free(buf);
	return bytes;
}

// Each EXIF orientation, with the stored picture made so that applying the tag shows the
// same upright picture: four quarters red, green, blue and white from the top left.
struct Orientation {
	int tag;
	const char *said; // in the figures; "" for none
	// The stored picture from the upright one, by the inverse of what the tag asks.
	std::function<VipsImage *(VipsImage *)> stored;

	friend void PrintTo(const Orientation &o, std::ostream *os)
	{
		*os << o.tag;
	}
};

VipsImage *rotated(VipsImage *in, VipsAngle a)
{
	VipsImage *out = nullptr;
	vips_rot(in, &out, a, nullptr);
	return out;
}

VipsImage *flipped(VipsImage *in, VipsDirection d)
{
	VipsImage *out = nullptr;
	vips_flip(in, &out, d, nullptr);
	return out;
}

VipsImage *then(VipsImage *first, const std::function<VipsImage *(VipsImage *)> &next)
{
	VipsImage *out = next(first);
	g_object_unref(first);
	return out;
}

const Orientation orientations[] = {
	{ 1, "", [](VipsImage *u) { return rotated(u, VIPS_ANGLE_D0); } },
	{ 2, "mirrored", [](VipsImage *u) { return flipped(u, VIPS_DIRECTION_HORIZONTAL); } },
	{ 3, "turned 180°", [](VipsImage *u) { return rotated(u, VIPS_ANGLE_D180); } },
	{ 4, "turned 180° and mirrored",
	  [](VipsImage *u) { return flipped(u, VIPS_DIRECTION_VERTICAL); } },
	{ 5, "turned 90° clockwise and mirrored",
	  [](VipsImage *u) {
	          return then(rotated(u, VIPS_ANGLE_D90),
	                      [](VipsImage *r) { return flipped(r, VIPS_DIRECTION_HORIZONTAL); });
	  } },
	{ 6, "turned 90° clockwise", [](VipsImage *u) { return rotated(u, VIPS_ANGLE_D270); } },
	{ 7, "turned 90° anticlockwise and mirrored",
	  [](VipsImage *u) {
	          return then(rotated(u, VIPS_ANGLE_D270),
	                      [](VipsImage *r) { return flipped(r, VIPS_DIRECTION_HORIZONTAL); });
	  } },
	{ 8, "turned 90° anticlockwise", [](VipsImage *u) { return rotated(u, VIPS_ANGLE_D90); } },
};

class PicblockOrientation : public Picblock, public ::testing::WithParamInterface<Orientation>
{
};

TEST_P(PicblockOrientation, PhotoComesOutUpright)
{
	const Orientation &o = GetParam();
	// 4:3, so it fills the screen upright; a phone stores it 300x400 for the turned tags.
	Picture upright{ 400, 300, 3, Bytes(400 * 300 * 3) };
	const std::array<std::array<std::uint8_t, 3>, 4> quarters = {
		{ { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } }
	};
	for (int y = 0; y < 300; y++)
		for (int x = 0; x < 400; x++)
			std::copy_n(quarters[(y >= 150) * 2 + (x >= 200)].begin(), 3,
			            upright.at(x, y));
	Vips u(vips_of(upright)), stored(o.stored(u.im));
	vips_image_set_int(stored.im, VIPS_META_ORIENTATION, o.tag);
	Bytes block = import_bytes(camera_jpeg(stored.im), "phone.jpg");
	bool swapped = o.tag >= 5;
	std::string given = swapped ? "JPEG 300x400, " : "JPEG 400x300, ";
	EXPECT_NE(last.out.find(given + (*o.said ? o.said + std::string(" (EXIF orientation ") +
	                                               std::to_string(o.tag) + "), "
	                                         : std::string())),
	          std::string::npos)
	    << last.out;
	for (int q = 0; q < 4; q++) {
		int x = q % 2 ? 240 : 80, y = q / 2 ? 150 : 50;
		auto s = shown(block, std::size_t(y) * W + x);
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(s[c], quarters[q][c], 24)
			    << "quarter " << q << " at " << x << "," << y;
	}
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockOrientation, ::testing::ValuesIn(orientations),
                         [](const auto &info) { return std::to_string(info.param.tag); });

// PSNR between what two blocks show.
double shown_psnr_between(const Bytes &a, const Bytes &b)
{
	double sum = 0;
	for (std::size_t i = 0; i < pixel_count; i++)
		for (int c = 0; c < 3; c++) {
			double d = shown(a, i)[c] - shown(b, i)[c];
			sum += d * d;
		}
	double mse = sum / (pixel_count * 3);
	return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A photo converted into another colour space and tagged with its profile, as a camera or a
// raw converter writes it: it must show as its sRGB twin does.
struct ColourProfile {
	const char *name;
	const char *profile; // a file, or one of libvips' own: "cmyk"
	int bands;           // of the twin: 1 for grey
	const char *said;    // in the figures
	double db = 30;      // at least, between the two imports

	friend void PrintTo(const ColourProfile &c, std::ostream *os)
	{
		*os << c.name;
	}
};

const ColourProfile colour_profiles[] = {
	{ "AdobeRgb", "/usr/share/color/icc/colord/AdobeRGB1998.icc", 3,
	  "Adobe RGB (1998)\" to sRGB" },
	{ "ProPhoto", "/usr/share/color/icc/colord/ProPhotoRGB.icc", 3,
	  "profile \"ProPhoto RGB\" to sRGB" },
	{ "WideGamut", "/usr/share/color/icc/colord/WideGamutRGB.icc", 3, "\" to sRGB" },
	{ "Grey", "/usr/share/color/icc/Gray-CIE_L.icc", 1, "\" to sRGB" },
	// A print profile's round trip loses more than any RGB one: ink limits, black generation.
	{ "Cmyk", "cmyk", 3, "\" to sRGB", 25 },
};

class PicblockColourProfile : public Picblock, public ::testing::WithParamInterface<ColourProfile>
{
};

TEST_P(PicblockColourProfile, ShowsAsItsSrgbTwin)
{
	const ColourProfile &c = GetParam();
	// Smooth and muted, within every one of the gamuts, so only colour management differs.
	Picture p{ 480, 360, 3, Bytes(480 * 360 * 3) };
	for (int y = 0; y < 360; y++)
		for (int x = 0; x < 480; x++) {
			int v[3] = { 60 + 140 * x / 480, 60 + 140 * y / 360,
				     200 - 70 * (x + y) / 840 };
			for (int k = 0; k < 3; k++)
				p.at(x, y)[k] = std::uint8_t(c.bands == 1 ? v[1] : v[k]);
		}
	Vips twin(vips_of(p));
	Vips srgb;
	ASSERT_EQ(vips_copy(twin.im, &srgb.im, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr),
	          0);
	Vips converted;
	ASSERT_EQ(vips_icc_transform(srgb.im, &converted.im, c.profile, "input_profile", "srgb",
	                             "intent", VIPS_INTENT_RELATIVE, "depth", 8, nullptr),
	          0)
	    << vips_error_buffer();
	ASSERT_TRUE(vips_image_get_typeof(converted.im, VIPS_META_ICC_NAME)) << "not tagged";
	Bytes wide = import_bytes(camera_jpeg(converted.im), "wide.jpg", { "--dither", "none" });
	EXPECT_NE(last.out.find(c.said), std::string::npos) << last.out;
	Bytes plain = import_bytes(camera_jpeg(srgb.im), "srgb.jpg", { "--dither", "none" });
	// Taken as sRGB, a ProPhoto photo lands near 21 dB from its twin.
	EXPECT_GT(shown_psnr_between(wide, plain), c.db);
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockColourProfile, ::testing::ValuesIn(colour_profiles),
                         [](const auto &info) { return std::string(info.param.name); });

// The same muted picture in another colour space, described by the file's own words instead of
// an ICC profile: a PNG's gAMA and cHRM, a HEIF's nclx box. Each must show as its sRGB twin.
struct Described {
	const char *name;
	const char *container; // "png", "avif" or "heic"
	double primaries[8];   // red, green, blue and white x, y
	int cicp_primaries, cicp_transfer;
	const char *transfer; // "srgb", "gamma 1.0", "gamma 2.2", "pq", "hlg"
	const char *chunks;   // for a PNG: "gAMA", "gAMA cHRM"
	const char *said;     // in the figures or a note

	friend void PrintTo(const Described &d, std::ostream *os)
	{
		*os << d.name;
	}
};

constexpr double bt709[8] = { 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290 };

const Described described[] = {
	{ "PngLinear16", "png", { 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290 }, 1, 8,
	  "gamma 1.0", "gAMA", "PNG gAMA 1.00 to sRGB" },
	{ "PngAdobeChrm", "png", { 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290 }, 1, 4,
	  "gamma 2.2", "gAMA cHRM", "PNG gAMA 0.45 and cHRM to sRGB" },
	{ "AvifDisplayP3", "avif", { 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290 },
	  12, 13, "srgb", "", "nclx Display P3 to sRGB" },
	{ "AvifBt2020Pq", "avif", { 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290 },
	  9, 16, "pq", "", "PQ tone-mapped to SDR" },
	{ "AvifBt2020Hlg", "avif", { 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290 },
	  9, 18, "hlg", "", "HLG tone-mapped to SDR" },
};

// The matrix from linear RGB of these primaries to XYZ.
std::array<double, 9> to_xyz(const double *c)
{
	auto column = [](double x, double y) { return std::array<double, 3>{ x / y, 1, (1 - x - y) / y }; };
	std::array<double, 3> r = column(c[0], c[1]), g = column(c[2], c[3]), b = column(c[4], c[5]),
	                      w = column(c[6], c[7]);
	std::array<double, 9> m = { r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2] };
	auto det3 = [](const std::array<double, 9> &a) {
		return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
		       a[2] * (a[3] * a[7] - a[4] * a[6]);
	};
	// Each primary's strength, so that their sum is the white: Cramer's rule.
	double d = det3(m), s[3];
	for (int k = 0; k < 3; k++) {
		std::array<double, 9> a = m;
		for (int i = 0; i < 3; i++)
			a[i * 3 + k] = w[i];
		s[k] = det3(a) / d;
	}
	for (int i = 0; i < 9; i++)
		m[i] *= s[i % 3];
	return m;
}

std::array<double, 9> inverse(const std::array<double, 9> &a)
{
	double d = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
	           a[2] * (a[3] * a[7] - a[4] * a[6]);
	return { (a[4] * a[8] - a[5] * a[7]) / d, (a[2] * a[7] - a[1] * a[8]) / d,
		 (a[1] * a[5] - a[2] * a[4]) / d, (a[5] * a[6] - a[3] * a[8]) / d,
		 (a[0] * a[8] - a[2] * a[6]) / d, (a[2] * a[3] - a[0] * a[5]) / d,
		 (a[3] * a[7] - a[4] * a[6]) / d, (a[1] * a[6] - a[0] * a[7]) / d,
		 (a[0] * a[4] - a[1] * a[3]) / d };
}

// Linear light, SDR white 1, to the signal of `transfer`; PQ and HLG with SDR white at
// BT.2408's 203 cd/m2.
double signal(double v, const std::string &transfer)
{
	v = std::clamp(v, 0.0, 1.0);
	if (transfer == "gamma 1.0")
		return v;
	if (transfer == "gamma 2.2")
		return std::pow(v, 1 / 2.2);
	if (transfer == "srgb")
		return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
	if (transfer == "pq") {
		const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096,
		             c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
		double y = std::pow(v * 203 / 10000, m1);
		return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
	}
	// HLG: the display light of a 1,000 cd/m2 display back to the scene's, then its OETF.
	const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
	double scene = std::pow(v * 203 / 1000, 1 / 1.2);
	return scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
}

// A PNG's bytes with `chunks` (type and data) put in after its IHDR.
Bytes with_chunks(const Bytes &png, const std::vector<std::pair<std::string, Bytes>> &chunks)
{
	Bytes out(png.begin(), png.begin() + 33); // signature and IHDR
	for (const auto &[type, data] : chunks) {
		Bytes chunk;
		auto be32 = [&](std::uint32_t v) {
			for (int s = 24; s >= 0; s -= 8)
				chunk.push_back(std::uint8_t(v >> s));
		};
		be32(std::uint32_t(data.size()));
		chunk.insert(chunk.end(), type.begin(), type.end());
		chunk.insert(chunk.end(), data.begin(), data.end());
		be32(std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
		out.insert(out.end(), chunk.begin(), chunk.end());
	}
	out.insert(out.end(), png.begin() + 33, png.end());
	return out;
}

Bytes be32_bytes(const std::vector<double> &values)
{
	Bytes b;
	for (double v : values) {
		auto n = std::uint32_t(std::lround(v * 100000));
		for (int s = 24; s >= 0; s -= 8)
			b.push_back(std::uint8_t(n >> s));
	}
	return b;
}

class PicblockDescribed : public Picblock, public ::testing::WithParamInterface<Described>
{
};

TEST_P(PicblockDescribed, ShowsAsItsSrgbTwin)
{
	const Described &d = GetParam();
	// Smooth and muted, within every one of the gamuts, below HDR's highlights.
	constexpr int w = 480, h = 360;
	Picture p{ w, h, 3, Bytes(w * h * 3) };
	std::vector<std::uint16_t> wide(std::size_t(w) * h * 3);
	std::array<double, 9> m = to_xyz(bt709), back = inverse(to_xyz(d.primaries)), t{};
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			for (int k = 0; k < 3; k++)
				t[i * 3 + j] += back[i * 3 + k] * m[k * 3 + j];
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			int v[3] = { 60 + 140 * x / w, 60 + 140 * y / h, 200 - 70 * (x + y) / (w + h) };
			double lin[3];
			for (int k = 0; k < 3; k++) {
				p.at(x, y)[k] = std::uint8_t(v[k]);
				double e = v[k] / 255.0;
				lin[k] = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
			}
			for (int i = 0; i < 3; i++) {
				double l = t[i * 3] * lin[0] + t[i * 3 + 1] * lin[1] + t[i * 3 + 2] * lin[2];
				wide[(std::size_t(y) * w + x) * 3 + i] =
				    std::uint16_t(std::lround(signal(l, d.transfer) * 65535));
			}
		}
	Vips raw(vips_image_new_from_memory_copy(wide.data(), wide.size() * 2, w, h, 3,
	                                         VIPS_FORMAT_USHORT));
	Vips tagged;
	ASSERT_EQ(vips_copy(raw.im, &tagged.im, "interpretation", VIPS_INTERPRETATION_RGB16,
	                    nullptr),
	          0);
	void *buf = nullptr;
	std::size_t len = 0;
	ASSERT_EQ(vips_pngsave_buffer(tagged.im, &buf, &len, "strip", TRUE, nullptr), 0);
	Bytes png(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	g_free(buf);
	std::string name = std::string("wide.") + d.container;
	if (std::string(d.container) == "png") {
		std::vector<std::pair<std::string, Bytes>> chunks;
		double gamma = std::string(d.transfer) == "gamma 1.0" ? 1.0 : 1 / 2.2;
		chunks.push_back({ "gAMA", be32_bytes({ gamma }) });
		if (std::string(d.chunks).find("cHRM") != std::string::npos)
			chunks.push_back({ "cHRM", be32_bytes({ d.primaries[6], d.primaries[7],
			                                        d.primaries[0], d.primaries[1],
			                                        d.primaries[2], d.primaries[3],
			                                        d.primaries[4], d.primaries[5] }) });
		write_bytes(path(name), with_chunks(png, chunks));
	} else {
		write_bytes(path("wide16.png"), png);
		std::string cicp = std::to_string(d.cicp_primaries) + "/" +
		                   std::to_string(d.cicp_transfer) + "/0";
		std::string cmd =
		    std::string(d.container) == "avif"
		        ? "avifenc -d 12 -y 444 --cicp " + cicp + " -r full --min 0 --max 0 '" +
		              path("wide16.png") + "' '" + path(name) + "'"
		        : "heif-enc -L -p chroma=444 --matrix_coefficients=0 --colour_primaries " +
		              std::to_string(d.cicp_primaries) + " --transfer_characteristic " +
		              std::to_string(d.cicp_transfer) + " -o '" + path(name) + "' '" +
		              path("wide16.png") + "'";
		ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
	}
	Bytes plain = import_bytes(encode(p, "png", 1), "srgb.png", { "--dither", "none" });
	Bytes block = import_bytes(read_bytes(path(name)), name, { "--dither", "none" });
	EXPECT_NE((last.out + last.err).find(d.said), std::string::npos) << last.out << last.err;
	// Taken as sRGB, the linear PNG lands near 13 dB from its twin, the P3 AVIF near 30.
	EXPECT_GT(shown_psnr_between(block, plain), 35) << last.out;
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockDescribed, ::testing::ValuesIn(described),
                         [](const auto &info) { return std::string(info.param.name); });

// A gAMA of sRGB's 1/2.2 with sRGB's primaries, as many programs write beside their pixels,
// is sRGB: the block is the plain PNG's, byte for byte.
TEST_F(Picblock, SrgbGammaChunksLeaveTheBlockAlone)
{
	Picture p = photo(400, 300);
	Bytes png = encode(p, "png", 1);
	Bytes plain = import_bytes(png, "plain.png");
	Bytes gama = with_chunks(png, { { "gAMA", be32_bytes({ 0.45455 }) },
	                                { "cHRM", be32_bytes({ 0.3127, 0.3290, 0.64, 0.33, 0.30,
	                                                       0.60, 0.15, 0.06 }) } });
	EXPECT_TRUE(import_bytes(gama, "gama.png") == plain) << last.out;
}

TEST_F(Picblock, CoverKeepsTheMiddleBeforeScaling)
{
	// A panorama, 4:1, stored in each orientation: the middle kept is the upright one's.
	Picture upright{ 1200, 300, 3, Bytes(1200 * 300 * 3) };
	for (int y = 0; y < 300; y++)
		for (int x = 0; x < 1200; x++)
			for (int c = 0; c < 3; c++)
				upright.at(x, y)[c] = std::uint8_t(c == 0   ? x * 255 / 1199
				                                   : c == 1 ? y * 255 / 299
				                                            : 128);
	Vips u(vips_of(upright));
	Bytes plain =
	    import_bytes(camera_jpeg(u.im), "plain.jpg", { "--fit", "cover", "--dither", "none" });
	for (const Orientation &o : orientations) {
		Vips stored(o.stored(u.im));
		vips_image_set_int(stored.im, VIPS_META_ORIENTATION, o.tag);
		Bytes block = import_bytes(camera_jpeg(stored.im), "phone.jpg",
		                           { "--fit", "cover", "--dither", "none" });
		EXPECT_NE(last.out.find("cover to 960x200, middle 320x200 kept"), std::string::npos)
		    << last.out;
		EXPECT_GT(shown_psnr_between(block, plain), 35) << "orientation " << o.tag;
	}
	// A strip 20000x1 would be 4,800,000x200 scaled whole: its middle alone is scaled.
	Png strip;
	strip.width = 20000, strip.height = 1;
	strip.data.assign(20000 * 3, 90);
	strip.write(path("strip.png"));
	Outcome r = run({ "import", path("strip.png"), path("out.bin"), "--fit", "cover" });
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_NE(r.out.find("cover to 4800000x200, middle 320x200 kept"), std::string::npos)
	    << r.out;
	if (sanitized)
		GTEST_SKIP() << sanitized_memory;
	struct rusage usage;
	getrusage(RUSAGE_CHILDREN, &usage);
	EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "KiB at most in any child";
}

TEST_F(Picblock, UnusableProfileIsTakenAsSrgbWithANote)
{
	// A grey photo's profile on RGB pixels, and a profile that is not one at all.
	Picture p = photo(480, 360, 3);
	Vips srgb(vips_of(p));
	Bytes plain = import_bytes(camera_jpeg(srgb.im), "srgb.jpg");
	Bytes grey_profile = read_bytes("/usr/share/color/icc/Gray-CIE_L.icc");
	const std::string junk = "not a colour profile at all, just words";
	for (const Bytes &profile : { grey_profile, Bytes(junk.begin(), junk.end()) }) {
		// Put in by hand: the encoder would leave out a profile that does not fit.
		Bytes jpeg = camera_jpeg(srgb.im);
		const std::string marker = "ICC_PROFILE";
		std::size_t len = 2 + marker.size() + 1 + 2 + profile.size();
		Bytes app2 = { 0xff, 0xe2, std::uint8_t(len >> 8), std::uint8_t(len) };
		app2.insert(app2.end(), marker.begin(), marker.end());
		app2.insert(app2.end(), { 0, 1, 1 });
		app2.insert(app2.end(), profile.begin(), profile.end());
		jpeg.insert(jpeg.begin() + 2, app2.begin(), app2.end());
		Bytes block = import_bytes(jpeg, "tagged.jpg");
		EXPECT_NE(last.out.find("cannot be used"), std::string::npos) << last.out;
		EXPECT_NE(last.out.find("taken as sRGB"), std::string::npos) << last.out;
		EXPECT_TRUE(block == plain);
	}
}

TEST_F(Picblock, DitherTakesTheWordsPeopleTry)
{
	Bytes jpeg = encode(photo(640, 400), "jpeg");
	Bytes on = import_bytes(jpeg, "in", { "--dither", "on" });
	Bytes none = import_bytes(jpeg, "in", { "--dither", "none" });
	for (const char *word : { "yes" })
		EXPECT_TRUE(import_bytes(jpeg, "in", { "--dither", word }) == on) << word;
	for (const char *word : { "off", "no" })
		EXPECT_TRUE(import_bytes(jpeg, "in", { "--dither", word }) == none) << word;
	Outcome r = run({ "import", path("in"), path("out.bin"), "--dither", "maybe" });
	EXPECT_NE(r.exit_code, 0);
	EXPECT_NE(r.err.find("on, yes, none, off or no"), std::string::npos) << r.err;
}

TEST_F(Picblock, HarmlessJpegWarningRefusesNothing)
{
	// Stray bytes between two header segments: libjpeg warns and skips them.
	Bytes b = encode(photo(400, 300), "jpeg");
	Bytes quant = { 0xff, 0xdb };
	auto at = std::search(b.begin() + 2, b.end(), quant.begin(), quant.end());
	ASSERT_NE(at, b.end());
	b.insert(at, { 0x12, 0x34, 0x56 });
	import_bytes(b, "in.jpg");
	EXPECT_NE(last.out.find("note: 3 extraneous bytes before marker 0xdb, skipped"),
	          std::string::npos)
	    << last.out;
}

TEST_F(Picblock, BmpGoesThroughNoOtherDecoder)
{
	// The dynamic loader names every library it maps: no general image library, no module.
	write_bytes(path("in.bmp"), encode(photo(400, 300), "bmp"));
	std::string cmd = "LD_DEBUG=files '" + std::string(PICBLOCK) + "' import '" +
	                  path("in.bmp") + "' '" + path("out.bin") + "' 2>&1";
	FILE *pipe = popen(cmd.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::string log;
	char chunk[4096];
	for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
		log.append(chunk, n);
	EXPECT_EQ(pclose(pipe), 0) << log;
	EXPECT_NE(log.find("BMP 400x300"), std::string::npos) << log;
	EXPECT_NE(log.find("libvips"), std::string::npos) << "the loader's log was not read";
	for (const char *library :
	     { "Magick", "vips-modules", "libheif", "libpoppler", "loaders/" })
		EXPECT_EQ(log.find(library), std::string::npos) << library << " was loaded";
}

// What a shell command prints on both its streams, and whether it exited 0.
bool command_output(const std::string &cmd, std::string &log)
{
	FILE *pipe = popen((cmd + " 2>&1").c_str(), "r");
	if (!pipe)
		return false;
	char chunk[4096];
	for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
		log.append(chunk, n);
	return pclose(pipe) == 0;
}

// The names after each "word" in the loader's or ldd's lines, up to a space or ']'.
std::set<std::string> names_after(const std::string &log, const std::string &word)
{
	std::set<std::string> names;
	for (std::size_t at = log.find(word); at != std::string::npos;
	     at = log.find(word, at + 1)) {
		std::size_t from = at + word.size();
		names.insert(fs::path(log.substr(from, log.find_first_of(" \t\n[", from) - from))
		                 .filename()
		                 .string());
	}
	return names;
}

const char *const formats_to_map[] = {
	"png",  "png-interlaced", "jpeg", "jpeg-progressive", "jpeg-cmyk", "gif", "bmp", "webp",
	"tiff", "heic",           "avif"
};

// The package a file was installed by, as dpkg knows it: "libvips42:amd64".
std::string package_of(const std::string &file)
{
	std::string said;
	command_output("dpkg -S '" + file + "'", said);
	return said.substr(0, said.find(':', said.find(':') + 1));
}

TEST_F(Picblock, ImportMapsOnlyTheLibrariesItDeclares)
{
	// What packaging reads (the program's needed libraries, followed down) must be all an
	// import maps: a library loaded by name at run time is one no package depends on. The
	// one exception that is no exception: the image library's HEIF module, opened by its
	// path, is shipped by the same package as the library itself, which the program
	// declares, and its own needed libraries are followed down as the program's are.
	std::string ldd;
	ASSERT_TRUE(command_output("ldd '" + std::string(PICBLOCK) + "'", ldd)) << ldd;
	std::set<std::string> declared = names_after(ldd, "\t");
	ASSERT_TRUE(declared.count("libvips.so.42")) << ldd;
	std::string libvips = ldd.substr(ldd.find("=> ", ldd.find("libvips.so.42")) + 3);
	libvips = fs::canonical(libvips.substr(0, libvips.find(' '))).string();
	for (const char *how : formats_to_map) {
		write_bytes(path("in"), encode(photo(640, 480), how));
		std::string log;
		EXPECT_TRUE(command_output("LD_DEBUG=files '" + std::string(PICBLOCK) +
		                               "' import '" + path("in") + "' '" + path("out.bin") +
		                               "'",
		                           log))
		    << how << ": " << log;
		std::set<std::string> mapped = names_after(log, "file=");
		EXPECT_GT(mapped.size(), 10u) << how << ": the loader's log was not read";
		std::size_t module_at = log.find("/vips-modules-");
		if (module_at != std::string::npos) {
			std::size_t from = log.rfind('=', module_at) + 1;
			std::string module =
			    log.substr(from, log.find_first_of(" \t\n[", from) - from);
			ASSERT_EQ(package_of(fs::canonical(module).string()), package_of(libvips))
			    << module;
			std::string needs;
			ASSERT_TRUE(command_output("ldd '" + module + "'", needs)) << needs;
			for (const std::string &library : names_after(needs, "\t"))
				declared.insert(library);
			declared.insert(fs::path(module).filename().string());
		}
		EXPECT_EQ(module_at != std::string::npos,
		          std::string(how) == "heic" || std::string(how) == "avif")
		    << how << ": the HEIF module alone, for HEIF alone";
		for (const std::string &library : mapped)
			EXPECT_TRUE(declared.count(library))
			    << how << ": " << library << " is mapped but not declared";
	}
}

// A picture as one of Debian's encoders writes it from PNGs made here: in `command`, {a} and
// {b} are two pictures and {out} the file made.
struct Encoded {
	const char *name;
	const char *command;
	const char *file;     // its name, for encoders that go by the extension
	const char *reported; // the format in the figures
	const char *note;     // the line said before the figures, or ""

	friend void PrintTo(const Encoded &c, std::ostream *os)
	{
		*os << c.name;
	}
};

const Encoded encoded[] = {
	{ "Heic", "heif-enc -q 90 {a} -o {out}", "in.heic", "HEIC", "" },
	{ "AvifByHeifEnc", "heif-enc -A -q 90 {a} -o {out}", "in.avif", "AVIF", "" },
	{ "Avif", "avifenc -j 1 --min 10 --max 20 {a} {out}", "in.avif", "AVIF", "" },
	{ "WebP", "cwebp -quiet -q 90 {a} -o {out}", "in.webp", "WebP", "" },
	{ "WebPLossless", "cwebp -quiet -lossless {a} -o {out}", "in.webp", "WebP", "" },
	{ "TiffLzw", "vips tiffsave {a} {out} --compression lzw", "in.tif", "TIFF", "" },
	{ "TiffJpeg", "vips tiffsave {a} {out} --compression jpeg --Q 95", "in.tif", "TIFF", "" },
	{ "TiffTiled", "vips tiffsave {a} {out} --tile --compression deflate", "in.tif", "TIFF",
	  "" },
	{ "WebPAnimated", "img2webp -q 90 {a} {b} -o {out}", "in.webp", "WebP",
	  "animated WebP of 2 frames: the first is used, the other 1 left out" },
	{ "AvifSequence", "avifenc -j 1 --min 10 --max 20 {a} {b} {out}", "in.avif", "AVIF",
	  "animated AVIF: the first frame is used, the others left out" },
	{ "HeicCollection", "heif-enc -q 90 {a} {b} -o {out}", "in.heic", "HEIC",
	  "HEIC of 2 pictures: the first is used, the other 1 left out" },
	{ "TiffPages", "convert {a} {b} -compress lzw {out}", "in.tif", "TIFF",
	  "TIFF of 2 pages: the first is used, the other 1 left out" },
};

class PicblockEncoded : public Picblock, public ::testing::WithParamInterface<Encoded>
{
};

TEST_P(PicblockEncoded, ImportsLikeItsPngSource)
{
	const Encoded &c = GetParam();
	// Smooth as most of a photograph is, so that lossy coding and each decoder's own
	// scaling stay near the dither floor.
	Picture a{ 640, 480, 3, Bytes(640 * 480 * 3) }, b = a;
	for (int y = 0; y < 480; y++)
		for (int x = 0; x < 640; x++)
			for (int k = 0; k < 3; k++) {
				double v[3] = { 255.0 * x / 640, 255.0 * y / 480,
					        128 +
					            40 * std::sin(x / 40.0) * std::cos(y / 30.0) };
				a.at(x, y)[k] = std::uint8_t(v[k]);
				b.at(x, y)[k] = std::uint8_t(255 - v[k]);
			}
	write_bytes(path("a.png"), encode(a, "png"));
	write_bytes(path("b.png"), encode(b, "png"));
	std::string cmd = c.command;
	for (auto [word, file] : { std::pair{ "{a}", "a.png" }, std::pair{ "{b}", "b.png" },
	                           std::pair{ "{out}", c.file } })
		for (std::size_t at; (at = cmd.find(word)) != std::string::npos;)
			cmd.replace(at, std::strlen(word), "'" + path(file) + "'");
	std::string log;
	ASSERT_TRUE(command_output(cmd, log)) << cmd << ": " << log;
	Bytes from_png =
	    import_bytes(read_bytes(path("a.png")), "a-again.png", { "--dither", "none" });
	Bytes block = import_bytes(read_bytes(path(c.file)), c.file, { "--dither", "none" });
	EXPECT_NE(last.out.find(std::string(c.reported) + " 640x480, contain to 320x200"),
	          std::string::npos)
	    << last.out;
	std::string note = *c.note ? path(c.file) + ": " + c.note + "\n" : "";
	std::string first_line = last.out.substr(0, last.out.find('\n') + 1);
	EXPECT_EQ(first_line == note, *c.note != 0) << last.out;
	EXPECT_EQ(std::count(last.out.begin(), last.out.end(), '\n'), *c.note ? 2 : 1) << last.out;
	EXPECT_GT(shown_psnr_between(block, from_png), 30) << last.out;
	expect_no_temporary_files();
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockEncoded, ::testing::ValuesIn(encoded),
                         [](const auto &info) { return std::string(info.param.name); });

// The JPEG made here with bytes of its scan data changed by `seed`, as a disk or a transfer
// damages them: one to four bytes between the scan's header and the end marker.
Bytes seeded_damage(const Bytes &jpeg, unsigned seed)
{
	Bytes b = jpeg;
	Bytes sos = { 0xff, 0xda };
	auto at = std::search(b.begin(), b.end(), sos.begin(), sos.end());
	std::size_t scan = std::size_t(at - b.begin()) + 2 + (at[2] << 8 | at[3]);
	std::mt19937 random(seed);
	for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; n--) {
		std::size_t where =
		    std::uniform_int_distribution<std::size_t>(scan, b.size() - 3)(random);
		b[where] ^= std::uint8_t(std::uniform_int_distribution<int>(1, 255)(random));
	}
	return b;
}

std::string without_digits(std::string text)
{
	text.erase(std::remove_if(text.begin(), text.end(), ::isdigit), text.end());
	return text;
}

TEST_F(Picblock, DamagedJpegIsRefusedWhereLibjpegWarns)
{
	// libjpeg's own tool is the judge: for each seeded damage, a warning of djpeg's means
	// the picture is refused with that warning named, none means it is taken.
	int refused = 0;
	for (const char *how : { "jpeg", "jpeg-progressive" }) {
		Bytes clean = encode(photo(451, 300), how);
		for (unsigned seed = 1; seed <= 40; seed++) {
			write_bytes(path("in.jpg"), seeded_damage(clean, seed));
			std::string judged;
			bool warns = !command_output(
			    "djpeg -outfile /dev/null '" + path("in.jpg") + "'", judged);
			Outcome r = run({ "import", path("in.jpg"), path("out.bin") });
			std::string said = how + std::string(" seed ") + std::to_string(seed) +
			                   ": djpeg says \"" + judged + "\", picblock " + r.err +
			                   r.out;
			EXPECT_EQ(r.exit_code, warns ? 1 : 0) << said;
			// Named as djpeg names it, among its lines; a count of bytes may differ by
			// the few its buffering reads ahead.
			const std::string refused_as = "truncated or corrupt JPEG: ";
			std::size_t named = r.err.find(refused_as);
			if (warns && named != std::string::npos) {
				std::string damage =
				    without_digits(r.err.substr(named + refused_as.size()));
				damage = damage.substr(0, damage.find('\n'));
				const std::string corrupt = "damaged data: ";
				if (damage.compare(0, corrupt.size(), corrupt) == 0)
					damage =
					    "Corrupt JPEG data: " + damage.substr(corrupt.size());
				EXPECT_NE(without_digits(judged).find(damage), std::string::npos)
				    << said;
			}
			refused += warns;
			fs::remove(path("out.bin"));
		}
	}
	// The seeds must reach both verdicts to prove anything.
	EXPECT_GT(refused, 10);
	EXPECT_LT(refused, 70);
}

TEST_F(Picblock, JpegWarningsThatLeaveThePictureAsMeantAreNotes)
{
	// djpeg warns of both, and both decode to the very pixels of the file made whole.
	Bytes whole = encode(photo(451, 300), "jpeg");
	Bytes from_whole = import_bytes(whole, "whole.jpg");
	Bytes stray = whole;
	Bytes dqt = { 0xff, 0xdb };
	stray.insert(std::search(stray.begin() + 2, stray.end(), dqt.begin(), dqt.end()),
	             { 0x12, 0x34, 0x56 });
	Bytes no_end(whole.begin(), whole.end() - 2);
	for (auto [file, note] :
	     { std::pair{ std::pair{ "stray.jpg", stray },
	                  "note: 3 extraneous bytes before marker 0xdb, skipped; the picture is "
	                  "whole" },
	       std::pair{ std::pair{ "no-end.jpg", no_end },
	                  "note: it ends without its end marker, after the whole picture" } }) {
		write_bytes(path(file.first), file.second);
		std::string judged;
		EXPECT_FALSE(
		    command_output("djpeg -outfile /dev/null '" + path(file.first) + "'", judged))
		    << file.first << ": djpeg does not warn";
		EXPECT_TRUE(import_bytes(file.second, file.first) == from_whole) << file.first;
		EXPECT_NE(last.out.find(path(file.first) + ": " + note), std::string::npos)
		    << last.out;
	}
}

TEST_F(Picblock, DamagedPngIsRefusedWithItsDamageNamed)
{
	// Seeded bytes of the pixels' chunk changed, its CRC left as it was: libpng names the
	// damage. A comment chunk's CRC failing drops that chunk alone: a note.
	Bytes clean = encode(photo(451, 300), "png");
	const std::string idat = "IDAT";
	std::size_t data = std::size_t(
	    std::search(clean.begin(), clean.end(), idat.begin(), idat.end()) - clean.begin() + 4);
	std::size_t length =
	    clean[data - 8] << 24 | clean[data - 7] << 16 | clean[data - 6] << 8 | clean[data - 5];
	for (unsigned seed = 1; seed <= 10; seed++) {
		Bytes b = clean;
		std::mt19937 random(seed);
		b[std::uniform_int_distribution<std::size_t>(data, data + length - 1)(random)] ^=
		    std::uint8_t(std::uniform_int_distribution<int>(1, 255)(random));
		write_bytes(path("in.png"), b);
		Outcome r = run({ "import", path("in.png"), path("out.bin") });
		EXPECT_EQ(r.exit_code, 1) << "seed " << seed;
		// libpng's first complaint: the CRC at the chunk's end, or what the data
		// decoded before it came to (a zlib or filter error), never a bare failure.
		EXPECT_NE(r.err.find("in.png: truncated or corrupt PNG: "), std::string::npos)
		    << "seed " << seed << ": " << r.err;
		for (const char *vague : { "read error", "cannot be decoded" })
			EXPECT_EQ(r.err.find(vague), std::string::npos) << r.err;
	}
	Bytes text = clean;
	Bytes chunk = { 0, 0, 0, 4, 't', 'E', 'X', 't', 'a', '=', 'b', 'c', 1, 2, 3, 4 };
	text.insert(text.begin() + 33, chunk.begin(), chunk.end()); // after IHDR, its CRC wrong
	Bytes from_clean = import_bytes(clean, "clean.png");
	EXPECT_TRUE(import_bytes(text, "text.png") == from_clean);
	EXPECT_NE(last.out.find("note: tEXt: CRC error; that chunk is left out"), std::string::npos)
	    << last.out;
}

TEST_F(Picblock, CutShortIsRefusedInEveryFormat)
{
	// Each format as libvips writes it, cut at a third, two thirds and near its end.
	for (auto [how, format] : { std::pair{ "webp", "WebP" }, std::pair{ "tiff", "TIFF" },
	                            std::pair{ "heic", "HEIC" }, std::pair{ "avif", "AVIF" },
	                            std::pair{ "gif", "GIF" }, std::pair{ "jpeg", "JPEG" } }) {
		Bytes whole = encode(photo(451, 300), how);
		for (double kept : { 0.33, 0.67, 0.97 }) {
			write_bytes(path("in"),
			            Bytes(whole.begin(),
			                  whole.begin() + std::ptrdiff_t(whole.size() * kept)));
			Outcome r = run({ "import", path("in"), path("out.bin") });
			EXPECT_EQ(r.exit_code, 1) << how << " cut at " << kept;
			EXPECT_NE(
			    r.err.find(std::string("in: truncated or corrupt ") + format + ": "),
			    std::string::npos)
			    << how << " cut at " << kept << ": " << r.err;
			EXPECT_FALSE(fs::exists(path("out.bin")));
		}
	}
}

TEST_F(Picblock, ImportsWithProcAbsent)
{
	// A private mount namespace with an empty /proc over the real one, as in a chroot or a
	// container without it.
	if (sanitized)
		GTEST_SKIP() << "the sanitizers' runtime reads its options and the process's threads "
		                "from /proc";
	const std::string hide =
	    "unshare --user --map-root-user --mount sh -c 'mount -t tmpfs none /proc && "
	    "test ! -e /proc/self && exec \"$0\" \"$@\"' ";
	std::string log;
	if (!command_output(hide + "true", log))
		GTEST_SKIP() << "no private mount namespace here: " << log;
	for (const char *how : formats_to_map) {
		write_bytes(path("in"), encode(photo(640, 480), how));
		log.clear();
		EXPECT_TRUE(command_output(hide + "'" + PICBLOCK + "' import '" + path("in") +
		                               "' '" + path("out.bin") + "'",
		                           log))
		    << how << ": " << log;
		EXPECT_NE(log.find("640x480, contain to 320x"), std::string::npos)
		    << how << ": " << log;
	}
}

TEST_F(Picblock, DeviceOrFifoOutputIsWrittenToNotReplaced)
{
	write_bytes(path("in.jpg"), encode(photo(400, 300), "jpeg"));
	Bytes block = import_bytes(read_bytes(path("in.jpg")), "in.jpg");
	ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
	// A reader at the other end, as a shell pipeline would have. Had picblock never opened
	// the FIFO, cat would wait in open() for ever: it is this test's child, killed and reaped
	// in every outcome, and dies with the test process; none of its output reaches ctest.
	struct Reader {
		pid_t pid;
		int status = -1;
		bool ended(bool wait)
		{
			if (pid > 0 && waitpid(pid, &status, wait ? 0 : WNOHANG) == pid)
				pid = 0;
			return pid == 0;
		}
		~Reader()
		{
			if (pid > 0)
				kill(pid, SIGKILL);
			ended(true);
		}
	};
	std::string fifo = path("pipe"), read_to = path("read");
	pid_t test = getpid(), pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		// Had the test died before this line, no signal would come.
		if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test)
			_exit(127);
		int out = open(read_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int null = open("/dev/null", O_RDWR);
		if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
			_exit(127);
		execl("/bin/cat", "cat", fifo.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	Reader reader{ pid };
	Outcome r = run({ "import", path("in.jpg"), fifo });
	EXPECT_EQ(r.exit_code, 0) << r.err;
	// cat ends at the end of the stream, once picblock has closed it.
	for (int i = 0; i < 1000 && !reader.ended(false); i++)
		usleep(10000);
	ASSERT_TRUE(reader.ended(false)) << "cat still waits on the FIFO";
	EXPECT_TRUE(WIFEXITED(reader.status) && WEXITSTATUS(reader.status) == 0) << reader.status;
	EXPECT_TRUE(fs::is_fifo(fifo));
	EXPECT_TRUE(read_bytes(read_to) == block);
	// A device of its own, the system's null device under another name, as root can make.
	if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
		r = run({ "import", path("in.jpg"), path("null") });
		EXPECT_EQ(r.exit_code, 0) << r.err;
		EXPECT_TRUE(fs::is_character_file(path("null")));
	}
}

TEST_F(Picblock, StandardOutputAndLinksTakeTheBlockAlone)
{
	write_bytes(path("in.jpg"), encode(photo(400, 300), "jpeg"));
	Bytes block = import_bytes(read_bytes(path("in.jpg")), "in.jpg");
	// /dev/stdout redirected to a file, through a link of our own like the system's, so the
	// system's own is never at stake: the file gets the block, the line goes to stderr.
	fs::create_symlink("/proc/self/fd/1", path("standard output"));
	Outcome r = run({ "import", path("in.jpg"), path("standard output") });
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_TRUE(fs::is_symlink(path("standard output")));
	EXPECT_TRUE(read_bytes(base / "stdout") == block);
	EXPECT_NE(r.err.find("in.jpg: JPEG 400x300"), std::string::npos) << r.err;
	// Piped on.
	std::string cmd = "'" + std::string(PICBLOCK) + "' import '" + path("in.jpg") +
	                  "' /dev/stdout 2>/dev/null | cat >'" + path("piped.bin") + "'";
	EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
	EXPECT_TRUE(read_bytes(path("piped.bin")) == block);
	// A link kept as the name of the current block: the file it names is replaced.
	write_bytes(path("v1.bin"), Bytes{ 'o', 'l', 'd' });
	fs::create_symlink("v1.bin", path("current.bin"));
	r = run({ "import", path("in.jpg"), path("current.bin") });
	EXPECT_EQ(r.exit_code, 0) << r.err;
	EXPECT_TRUE(fs::is_symlink(path("current.bin")));
	EXPECT_TRUE(read_bytes(path("v1.bin")) == block);
	expect_no_temporary_files();
}

// "-" for standard input and output: each row a bash command line in the work dir, PB being
// picblock, its stdout and stderr caught in "stdout" and "stderr" unless it sends them on.
// in.jpg is a photo, ref.bin its block and ref.png that block exported; bad.png is cut short.
struct Stream {
	const char *name;
	const char *line;
	int exit_code;
	const char *file; // a file that must come out as `same_as`, or ""
	const char *same_as;
	const char *said;  // on stdout, or "" for nothing at all there
	const char *noted; // on stderr, or "" for nothing at all there

	friend void PrintTo(const Stream &c, std::ostream *os)
	{
		*os << c.name;
	}
};

const Stream streams[] = {
	{ "ImportFromARedirectedFile", "PB import - out.bin < in.jpg", 0, "out.bin", "ref.bin",
	  "standard input: JPEG 400x300", "" },
	{ "ImportFromAPipe", "cat in.jpg | PB import - out.bin", 0, "out.bin", "ref.bin",
	  "standard input: JPEG 400x300", "" },
	{ "ImportToARedirectedFile", "PB import in.jpg - > out.bin", 0, "out.bin", "ref.bin", "",
	  "in.jpg: JPEG 400x300" },
	{ "ImportThroughPipesBothWays", "cat in.jpg | PB import - - | cat > out.bin", 0, "out.bin",
	  "ref.bin", "", "standard input: JPEG 400x300" },
	{ "ExportToAPipe", "PB export ref.bin - | cat > out.png", 0, "out.png", "ref.png", "", "" },
	{ "ExportFromStandardInput", "PB export - out.png < ref.bin", 0, "out.png", "ref.png", "",
	  "" },
	{ "CheckFromAPipe", "cat ref.bin | PB check -", 0, "", "",
	  "standard input: valid picture block", "" },
	{ "FileNamedDashIsRead", "cp in.jpg ./- && PB import ./- out.bin", 0, "out.bin", "ref.bin",
	  "./-: JPEG 400x300", "" },
	{ "FileNamedDashIsWritten", "PB export ref.bin ./-", 0, "-", "ref.png", "", "" },
	// Nothing before the whole result is known, nothing at all on failure.
	{ "FailedImportToAPipeWritesNothing", "PB import bad.png - | cat > out.bin", 1, "out.bin",
	  "empty", "", "bad.png: truncated or corrupt PNG" },
	{ "FailedImportToAFileWritesNothing", "PB import bad.png - > out.bin", 1, "out.bin",
	  "empty", "", "bad.png: truncated or corrupt PNG" },
	{ "FailedExportToAPipeWritesNothing", "PB export bad.png - | cat > out.png", 1, "out.png",
	  "empty", "", "bad.png: not a picture block" },
	{ "FullDevice", "PB import in.jpg - > /dev/full", 1, "", "", "",
	  "standard output: cannot write: No space left on device" },
	// A file too small for the block is cut back to what it held before.
	{ "WriteCutShortIsTakenBack",
	  "cp keep out.bin && trap '' XFSZ && ulimit -f 20 && PB import ref.png - >> out.bin", 1,
	  "out.bin", "keep", "", "standard output: cannot write: File too large" },
	{ "StandardInputIsTheOutput", "PB import - in.jpg < in.jpg", 1, "in.jpg", "photo.jpg", "",
	  "in.jpg: is the input file" },
	{ "StandardOutputIsTheInput", "PB import in.jpg - >> in.jpg", 1, "in.jpg", "photo.jpg", "",
	  "standard output: is the input file" },
	{ "StandardInputClosed", "PB check - <&-", 1, "", "", "",
	  "standard input: cannot open: Bad file descriptor" },
	{ "EndlessStandardInput", "PB check - < /dev/zero", 1, "", "", "",
	  "standard input: is over the limit of 512 MB" },
	{ "TerminalIsNoPlaceForABlock", "script -qec 'PB import in.jpg -' /dev/null", 2, "", "",
	  "standard output is a terminal", "" },
	{ "TerminalIsNoPlaceForAPicture", "script -qec 'PB check -' /dev/null", 2, "", "",
	  "standard input is a terminal", "" },
};

class PicblockStream : public Picblock, public ::testing::WithParamInterface<Stream>
{
};

TEST_P(PicblockStream, DashIsTheStandardStream)
{
	const Stream &c = GetParam();
	write_bytes(path("in.jpg"), encode(photo(400, 300), "jpeg"));
	fs::copy_file(path("in.jpg"), path("photo.jpg"));
	ASSERT_EQ(run({ "import", path("in.jpg"), path("ref.bin") }).exit_code, 0);
	ASSERT_EQ(run({ "export", path("ref.bin"), path("ref.png") }).exit_code, 0);
	Bytes png = encode(photo(400, 300), "png");
	write_bytes(path("bad.png"), Bytes(png.begin(), png.begin() + png.size() / 2));
	write_bytes(path("empty"), {});
	write_bytes(path("keep"), Bytes{ 'k', 'e', 'e', 'p' });
	std::string line = c.line, quoted = "'" + std::string(PICBLOCK) + "'";
	for (std::size_t at; (at = line.find("PB")) != std::string::npos;)
		line.replace(at, 2, quoted);
	write_bytes(path("case.sh"), Bytes(line.begin(), line.end()));
	std::string cmd = "cd '" + dir.string() + "' && TMPDIR='" + (base / "tmp").string() +
	                  "' bash -o pipefail case.sh >stdout 2>stderr";
	int status = std::system(cmd.c_str());
	Bytes out = read_bytes(path("stdout")), err = read_bytes(path("stderr"));
	std::string said(out.begin(), out.end()), noted(err.begin(), err.end());

	EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exit_code) << line << "\n"
	                                                                     << noted;
	if (*c.file) {
		EXPECT_TRUE(read_bytes(path(c.file)) == read_bytes(path(c.same_as)))
		    << c.file << " is not as " << c.same_as;
	}
	if (*c.said) {
		EXPECT_NE(said.find(c.said), std::string::npos) << said;
	} else {
		EXPECT_EQ(said, "");
	}
	if (*c.noted) {
		EXPECT_NE(noted.find(c.noted), std::string::npos) << noted;
		EXPECT_EQ(std::count(noted.begin(), noted.end(), '\n'), 1) << noted;
	} else {
		EXPECT_EQ(noted, "");
	}
	expect_no_temporary_files();
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockStream, ::testing::ValuesIn(streams),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Picblock, PngCutAnywhereInItsRowsIsRefused)
{
	// The decoder may hand over a picture cut short with the rows it never read black, its
	// complaint only in the library's error buffer, and does so now and then, as its threads
	// meet: many cuts, of one picture taken pixel for pixel and one scaled.
	for (auto [w, h] : { std::pair{ W, H }, std::pair{ 640, 480 } }) {
		Bytes whole = encode(photo(w, h), "png");
		for (int permille = 800; permille < 1000; permille += 25) {
			write_bytes(
			    path("in.png"),
			    Bytes(whole.begin(), whole.begin() + whole.size() * permille / 1000));
			Outcome r = run({ "import", path("in.png"), path("out.bin") });
			EXPECT_EQ(r.exit_code, 1)
			    << w << "x" << h << " cut at " << permille << "/1000";
			EXPECT_NE(r.err.find("in.png: truncated or corrupt PNG"), std::string::npos)
			    << r.err;
			EXPECT_FALSE(fs::exists(path("out.bin")));
		}
	}
}

TEST_F(Picblock, StreamIsReadAsFarAsItsHeaderAllows)
{
	// A picture through a pipe imports as the file does, followed by endless zeros too: its
	// header bounds what is read. Endless zeros alone are no picture, refused at once.
	// A GIF is held in memory whole, file and all: its stream is read as far as the limit
	// leaves room for.
	for (const char *how : { "jpeg", "png", "gif", "webp", "tiff", "heic" }) {
		Bytes from_file = import_bytes(encode(photo(400, 300), how), "in");
		for (const char *tail : { "", "; cat /dev/zero" }) {
			std::string cmd = "(cat '" + path("in") + "'" + tail + ") | '" + PICBLOCK +
			                  "' import - '" + path("piped.bin") + "' >/dev/null";
			EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
			EXPECT_TRUE(read_bytes(path("piped.bin")) == from_file)
			    << how << ": " << cmd;
		}
	}
	Outcome r = run({ "import", "/dev/zero", path("endless.bin") });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.err.find("/dev/zero: is not a PNG, JPEG"), std::string::npos) << r.err;
	struct rusage usage;
	getrusage(RUSAGE_CHILDREN, &usage);
	EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "KiB at most in any child";
	EXPECT_FALSE(fs::exists(path("endless.bin")));
	expect_no_temporary_files();
}

TEST_F(Picblock, HugeClaimIsStreamedOrRefusedFromTheHeader)
{
	// 60000x60000 streams, row by row: its one row of data is found short at once. One too
	// wide to stream is refused from its header.
	write_bytes(path("huge.png"), png_claiming(60000, 60000));
	Outcome r = run({ "import", path("huge.png"), path("out.bin") });
	EXPECT_EQ(r.exit_code, 1);
	EXPECT_NE(r.err.find("truncated or corrupt PNG: Not enough image data"), std::string::npos)
	    << r.err;
	write_bytes(path("wide.png"), png_claiming(2000000, 10));
	r = run({ "import", path("wide.png"), path("out.bin") });
	EXPECT_NE(r.err.find("is 2000000x10, which is streamed: that needs about 6876 MB, over the "
	                     "limit of 300 MB; scale it down first"),
	          std::string::npos)
	    << r.err;
	struct rusage usage;
	getrusage(RUSAGE_CHILDREN, &usage);
	EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "KiB at most in any child";
	EXPECT_FALSE(fs::exists(path("out.bin")));
}

// Camera-sized pictures, made once in the build tree: noise, so that nothing compresses it
// away, as a camera's sensor noise does not.
fs::path big_picture(const std::string &name)
{
	fs::path dir = BIG_PICTURES, file = dir / name;
	if (fs::exists(file))
		return file;
	fs::create_directories(dir);
	static bool started = VIPS_INIT("picblock_test") == 0;
	EXPECT_TRUE(started);
	bool camera = name != "noise250.png";
	int w = camera ? 8000 : 18260, h = camera ? 6000 : 13690;
	std::vector<Vips> bands(3);
	for (int b = 0; b < 3; b++)
		EXPECT_EQ(vips_gaussnoise(&bands[b].im, w, h, "mean", 128.0, "sigma", 40.0, "seed",
		                          b, nullptr),
		          0);
	VipsImage *in[3] = { bands[0].im, bands[1].im, bands[2].im };
	Vips joined, picture;
	EXPECT_EQ(vips_bandjoin(in, &joined.im, 3, nullptr), 0);
	EXPECT_EQ(vips_cast_uchar(joined.im, &picture.im, nullptr), 0);
	fs::path made = dir / (name + ".part");
	int failed = -1;
	if (name == "progressive48.jpg") // 4:2:0, as cameras write
		failed = vips_jpegsave(picture.im, made.c_str(), "Q", 90, "interlace", TRUE,
		                       "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, nullptr);
	else if (name == "still48.webp") // too large to hold whole: shrunk by its decoder
		failed = vips_webpsave(picture.im, made.c_str(), "Q", 50, "effort", 0, nullptr);
	else
		failed = vips_pngsave(picture.im, made.c_str(), "compression", 1, "interlace",
		                      name == "interlaced48.png", nullptr);
	EXPECT_EQ(failed, 0) << vips_error_buffer();
	fs::rename(made, file);
	return file;
}

TEST_F(Picblock, CameraPicturesAreTakenWithin300MB)
{
	// Held whole (a progressive JPEG's coefficients, an interlaced PNG's rows), streamed
	// (250 MP, 660 MB of file) or shrunk by its decoder (a WebP too large to hold whole): the
	// peak of each import, as the kernel counts it.
	if (sanitized)
		GTEST_SKIP() << sanitized_memory;
	for (const char *name :
	     { "progressive48.jpg", "interlaced48.png", "noise250.png", "still48.webp" }) {
		fs::path picture = big_picture(name);
		for (const char *fit : { "contain", "cover" }) {
			std::string out = path("out.bin");
			pid_t child = fork();
			ASSERT_GE(child, 0);
			if (child == 0) {
				int null = open("/dev/null", O_WRONLY);
				dup2(null, 1);
				execl(PICBLOCK, PICBLOCK, "import", picture.c_str(), out.c_str(),
				      "--fit", fit, static_cast<char *>(nullptr));
				_exit(127);
			}
			int status = 0;
			struct rusage usage;
			ASSERT_EQ(wait4(child, &status, 0, &usage), child);
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
			    << name << " " << fit;
			EXPECT_LT(usage.ru_maxrss, 300 * 1024)
			    << name << " --fit " << fit << ": KiB";
			EXPECT_EQ(read_bytes(out).size(), block_size) << name;
			fs::remove(out);
		}
	}
}

// Bad input: each row makes its files, runs one command and expects one line naming a file.
struct BadInput {
	const char *name;
	std::function<void(const fs::path &dir)> make;
	std::vector<std::string> args; // "in", "out" and the like name files under the work dir
	const char *named;             // the file the message must name
	const char *problem;           // what the message must say
	bool output_exists;            // a file already at "out" that must stay as it was

	friend void PrintTo(const BadInput &c, std::ostream *os)
	{
		*os << c.name;
	}
};

Bytes valid_block()
{
	Bytes b(block_size, 1);
	std::fill(b.begin() + pixel_count, b.end(), 20);
	return b;
}

void corrupt_idat(const fs::path &p)
{
	Bytes b = read_bytes(p);
	const std::string tag = "IDAT";
	auto at = std::search(b.begin(), b.end(), tag.begin(), tag.end());
	ASSERT_NE(at, b.end());
	at[20] ^= 0x55; // inside the compressed data, so the chunk's CRC no longer matches
	write_bytes(p, b);
}

// A baseline JPEG of `p` with its frame marker and sample precision set as given.
Bytes with_frame(const Picture &p, int marker, int precision)
{
	Bytes b = encode(p, "jpeg", 1);
	for (std::size_t at = 2; at + 4 < b.size();) {
		if (b[at + 1] == 0xc0) {
			b[at + 1] = std::uint8_t(marker);
			b[at + 4] = std::uint8_t(precision);
			break;
		}
		at += 2 + (std::size_t(b[at + 2]) << 8 | b[at + 3]);
	}
	return b;
}

// A TIFF of `p`'s samples times `scale` over 255, as 32-bit or 64-bit floating point.
Bytes float_tiff(const Picture &p, double scale, bool doubles)
{
	Bytes png = encode(p, "png", 1);
	VipsImage *in = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
	VipsImage *scaled = nullptr, *cast = nullptr;
	vips_linear1(in, &scaled, scale / 255, 0, nullptr);
	vips_cast(scaled, &cast, doubles ? VIPS_FORMAT_DOUBLE : VIPS_FORMAT_FLOAT, nullptr);
	void *buf = nullptr;
	std::size_t len = 0;
	EXPECT_EQ(vips_tiffsave_buffer(cast, &buf, &len, nullptr), 0) << vips_error_buffer();
	Bytes b(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	g_free(buf);
	for (VipsImage *im : { in, scaled, cast })
		g_object_unref(im);
	return b;
}

// A TIFF's pixels in the shape its resolutions give them: a fax's 204 by 98 dots an inch
// fits as the square-pixel picture twice as tall; a pyramid's reduced copies are no pages.
TEST_F(Picblock, TiffResolutionsShapeItsPixelsAndPyramidsHaveOnePage)
{
	auto placed = [](const std::string &out) {
		std::size_t at = out.find("contain to ");
		return at == std::string::npos ? out : out.substr(at, out.find(',', at) - at);
	};
	Picture p = photo(300, 100);
	Bytes png = encode(p, "png", 1);
	VipsImage *in = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
	void *buf = nullptr;
	std::size_t len = 0;
	// libvips takes resolutions in pixels a millimetre.
	ASSERT_EQ(vips_tiffsave_buffer(in, &buf, &len, "xres", 204 / 25.4, "yres", 98 / 25.4,
	                               nullptr),
	          0);
	Bytes fax(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	g_free(buf);
	ASSERT_EQ(vips_tiffsave_buffer(in, &buf, &len, "tile", TRUE, "pyramid", TRUE, nullptr), 0);
	Bytes pyramid(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	g_free(buf);
	g_object_unref(in);
	import_bytes(fax, "fax.tif");
	std::string fax_placed = placed(last.out);
	import_bytes(encode(photo(300, 208), "png", 1), "square.png");
	EXPECT_EQ(fax_placed, placed(last.out));
	import_bytes(pyramid, "pyramid.tif");
	EXPECT_EQ(last.err.find("pages"), std::string::npos) << last.err;
	EXPECT_EQ(last.out.find("pages"), std::string::npos) << last.out;
}

// BMPs as ImageMagick's and Pillow's writers write them, and the variants other writers make
// of them: each imports as Pillow's reading of it does, as a PNG.
enum class BmpTool { ImageMagick, Pillow };

struct BmpWriter {
	const char *name;
	// ImageMagick's options and output coder, or Pillow's statements turning the RGB
	// picture `im` into what its writer is given.
	const char *options;
	int width; // of the picture written
	// What another writer does differently, done to the bytes the writer wrote; or none.
	void (*variant)(Bytes &b);
	BmpTool writer = BmpTool::ImageMagick;
	BmpTool reader = BmpTool::Pillow; // whose reading is the reference

	friend void PrintTo(const BmpWriter &c, std::ostream *os)
	{
		*os << c.name;
	}
};

std::uint32_t le32_at(const Bytes &b, std::size_t at)
{
	return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

void set_le32(Bytes &b, std::size_t at, std::uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b[at + i] = std::uint8_t(v >> (8 * i));
}

// 100 bytes between the palette and the pixels, the offset pointing past them.
void with_gap(Bytes &b)
{
	std::uint32_t offset = le32_at(b, 10);
	b.insert(b.begin() + offset, 100, 0xee);
	set_le32(b, 10, offset + 100);
	set_le32(b, 2, std::uint32_t(b.size()));
}

// The 40-byte header grown to OS/2 2.x's 64 bytes, its extra fields zero.
void as_os2_v2(Bytes &b)
{
	ASSERT_EQ(le32_at(b, 14), 40u);
	b.insert(b.begin() + 54, 24, 0);
	set_le32(b, 14, 64);
	set_le32(b, 10, le32_at(b, 10) + 24);
	set_le32(b, 2, std::uint32_t(b.size()));
}

const BmpWriter bmp_writers[] = {
	{ "Os2V1Rgb", "bmp2:", 72, nullptr },
	{ "Os2V1Palette", "-colors 16 -type palette bmp2:", 72, nullptr },
	{ "Os2V1OneBit", "-monochrome bmp2:", 72, nullptr },
	{ "V3Rgb", "bmp3:", 72, nullptr },
	{ "V3Palette", "-colors 200 -type palette -compress none bmp3:", 71, nullptr },
	{ "V3Rle8", "-colors 200 -type palette -compress RLE bmp3:", 72, nullptr },
	{ "V3Rle8OddWidth", "-colors 200 -type palette -compress RLE bmp3:", 71, nullptr },
	{ "V3Rle4OddWidth", "-colors 16 -type palette -compress RLE bmp3:", 69, nullptr },
	{ "V5Rgb", "bmp:", 72, nullptr },
	{ "V5Alpha", "-alpha set -channel A -evaluate set 60% +channel bmp:", 72, nullptr },
	// Pillow takes the pixels but leaves the V5 header's profile unused: ImageMagick's
	// reading applies it, as picblock does.
	{ "V5Profile", "-profile /usr/share/color/icc/colord/AdobeRGB1998.icc bmp:", 72, nullptr,
	  BmpTool::ImageMagick, BmpTool::ImageMagick },
	{ "V3RgbGapBeforePixels", "bmp3:", 71, with_gap },
	{ "V3PaletteGapBeforePixels", "-colors 16 -type palette -compress none bmp3:", 71,
	  with_gap },
	{ "V3Rle8GapBeforePixels", "-colors 200 -type palette -compress RLE bmp3:", 71, with_gap },
	{ "Os2V2Rgb", "bmp3:", 72, as_os2_v2 },
	{ "Os2V2Palette", "-colors 16 -type palette -compress none bmp3:", 71, as_os2_v2 },
	// Pillow writes a 40-byte header only, a palette always as 8 bits with 256 entries, and
	// no RLE.
	{ "PillowOneBit", "im = im.convert(\"1\")", 71, nullptr, BmpTool::Pillow },
	{ "PillowGrey", "im = im.convert(\"L\")", 71, nullptr, BmpTool::Pillow },
	{ "PillowPalette16", "im = im.convert(\"P\", palette=Image.ADAPTIVE, colors=16)", 71,
	  nullptr, BmpTool::Pillow },
	{ "PillowPalette200", "im = im.convert(\"P\", palette=Image.ADAPTIVE, colors=200)", 71,
	  nullptr, BmpTool::Pillow },
	{ "PillowRgb", "im = im.convert(\"RGB\")", 71, nullptr, BmpTool::Pillow },
	// Pillow's RGBA is 32 bits of BI_RGB with the alpha in the fourth byte, which its reading
	// drops as unused: ImageMagick's reading keeps it, as picblock does.
	{ "PillowRgba", "im = im.convert(\"RGBA\"); im.putalpha(153)", 71, nullptr, BmpTool::Pillow,
	  BmpTool::ImageMagick },
	{ "PillowRgbGapBeforePixels", "im = im.convert(\"RGB\")", 71, with_gap, BmpTool::Pillow },
};

class PicblockBmpWriter : public Picblock, public ::testing::WithParamInterface<BmpWriter>
{
};

// Debian's Python, which python3-pil is installed for, whatever python3 comes first.
const std::string pillow = "/usr/bin/python3 -c 'import sys; from PIL import Image; ";

TEST_P(PicblockBmpWriter, ImportsAsItsReaderReadsIt)
{
	const BmpWriter &c = GetParam();
	write_bytes(path("in.png"), encode(photo(c.width, 48), "png", 1));
	std::string cmd =
	    c.writer == BmpTool::Pillow
	        ? pillow + "im = Image.open(sys.argv[1]).convert(\"RGB\"); " + c.options +
	              "; im.save(sys.argv[2])' '" + path("in.png") + "' '" + path("in.bmp") + "'"
	        : "convert '" + path("in.png") + "' " + c.options + "'" + path("in.bmp") + "'";
	std::string log;
	ASSERT_TRUE(command_output(cmd, log)) << cmd << "\n" << log;
	// A variant's reference is its reader's reading of the variant itself.
	Bytes b = read_bytes(path("in.bmp"));
	if (c.variant) {
		c.variant(b);
		write_bytes(path("in.bmp"), b);
	}
	bool alpha = std::string(c.options).find("alpha") != std::string::npos;
	// Pillow keeps alpha where its reading has it.
	cmd = c.reader == BmpTool::Pillow
	          ? pillow +
	                "im = Image.open(sys.argv[1]); im.convert(\"RGBA\" if \"A\" in im.mode " +
	                "else \"RGB\").save(sys.argv[2])' '" + path("in.bmp") + "' '" +
	                path("ref.png") + "'"
	          : "convert '" + path("in.bmp") + "' '" + (alpha ? "PNG32:" : "PNG24:") +
	                path("ref.png") + "'";
	log.clear();
	ASSERT_TRUE(command_output(cmd, log)) << cmd << "\n" << log;
	Bytes reference =
	    import_bytes(read_bytes(path("ref.png")), "ref.png", { "--dither", "none" });
	Bytes block = import_bytes(b, "taken.bmp", { "--dither", "none" });
	EXPECT_GT(shown_psnr_between(block, reference), 60) << last.out << last.err;
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockBmpWriter, ::testing::ValuesIn(bmp_writers),
                         [](const auto &info) { return std::string(info.param.name); });

// Floating-point samples are coded values in the range they use, 0 to 1 or to 255, as the
// 8-bit picture's are: the library alone would take them as linear light.
TEST_F(Picblock, FloatTiffIsTakenByItsRange)
{
	Picture p = photo(400, 300);
	Bytes plain = import_bytes(encode(p, "png", 1), "plain.png", { "--dither", "none" });
	for (double scale : { 1.0, 255.0 }) {
		Bytes block =
		    import_bytes(float_tiff(p, scale, false), "float.tif", { "--dither", "none" });
		std::string said = scale == 1 ? "floating-point samples of 0 to 1,"
		                              : "floating-point samples of 0 to 255,";
		EXPECT_NE(last.out.find(said), std::string::npos) << last.out;
		// Taken as linear light, 0 to 1 lands near 13 dB from the PNG, 0 to 255 near 5.
		EXPECT_GT(shown_psnr_between(block, plain), 25) << last.out;
	}
}

// A little-endian TIFF of `p` from libvips, its first directory's entry for `tag` given
// `to` as its tag and `value` as its value (a SHORT's, in place).
Bytes tiff_retagged(const Picture &p, int tag, int to, int value)
{
	Bytes b = encode(p, "tiff", 1);
	EXPECT_EQ(b[0], 'I');
	std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | std::size_t(b[7]) << 24;
	int n = b[ifd] | b[ifd + 1] << 8;
	for (int i = 0; i < n; i++) {
		std::size_t at = ifd + 2 + std::size_t(i) * 12;
		if ((b[at] | b[at + 1] << 8) != tag)
			continue;
		b[at] = std::uint8_t(to), b[at + 1] = std::uint8_t(to >> 8);
		if (value >= 0)
			b[at + 8] = std::uint8_t(value), b[at + 9] = std::uint8_t(value >> 8);
		return b;
	}
	ADD_FAILURE() << "no tag " << tag;
	return b;
}

// A phone's 48 MP HEIC, as its properties say: libheif holds its planes whole.
void huge_heic(const fs::path &d)
{
	Bytes b = encode(photo(64, 48), "heic");
	const std::string ispe = "ispe";
	auto at = std::search(b.begin(), b.end(), ispe.begin(), ispe.end());
	ASSERT_NE(at, b.end());
	std::copy_n(Bytes{ 0, 0, 0x1f, 0x40, 0, 0, 0x17, 0x70 }.begin(), 8, at + 8);
	write_bytes(d / "in.heic", b);
}

const BadInput bad_inputs[] = {
	{ "ImportMissing",
	  [](const fs::path &) {},
	  { "import", "in.png", "out" },
	  "in.png",
	  "cannot open: No such file or directory",
	  true },
	{ "ImportDirectory",
	  [](const fs::path &d) { fs::create_directory(d / "in.png"); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is a directory",
	  true },
	{ "ImportNotPng",
	  [](const fs::path &d) { write_bytes(d / "in.png", Bytes(5000, 'x')); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture",
	  true },
	{ "ImportEmpty",
	  [](const fs::path &d) { write_bytes(d / "in.png", {}); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is empty",
	  true },
	{ "ImportTextNamedJpeg",
	  [](const fs::path &d) {
	          const std::string text = "just some words, not a photograph\n";
	          write_bytes(d / "in.jpg", Bytes(text.begin(), text.end()));
	  },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "not a PNG, JPEG, GIF, BMP, WebP, TIFF, HEIC or AVIF picture",
	  true },
	{ "ImportPdf",
	  [](const fs::path &d) {
	          const std::string bytes = "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n";
	          write_bytes(d / "in.png", Bytes(bytes.begin(), bytes.end()));
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is a PDF document, which picblock does not take: save it as a PNG, JPEG, GIF, BMP, "
	  "WebP, TIFF, "
	  "HEIC or AVIF picture; pdftoppm -png -singlefile IN OUT (from the poppler-utils "
	  "package) makes one",
	  true },
	{ "ImportSvg",
	  [](const fs::path &d) {
	          const std::string bytes =
	              "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
	          write_bytes(d / "in.png", Bytes(bytes.begin(), bytes.end()));
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is an SVG drawing, which picblock does not take: save it as a PNG, JPEG, GIF, BMP, "
	  "WebP, TIFF, "
	  "HEIC or AVIF picture",
	  true },
	{ "ImportJpeg2000",
	  [](const fs::path &d) {
	          const std::string bytes = std::string("\0\0\0\x0cjP  \r\n\x87\n\0\0\0\x14"
	                                                "ftypjp2 ",
	                                                20);
	          write_bytes(d / "in.png", Bytes(bytes.begin(), bytes.end()));
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is a JPEG 2000 picture, which picblock does not take: save it as a PNG, JPEG, GIF, BMP, "
	  "WebP, TIFF, "
	  "HEIC or AVIF picture",
	  true },
	{ "ImportJpegXl",
	  [](const fs::path &d) {
	          const std::string bytes = std::string("\xff\x0a\xfa\x7f\x01\x90\x08", 7);
	          write_bytes(d / "in.png", Bytes(bytes.begin(), bytes.end()));
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is a JPEG XL picture, which picblock does not take: save it as a PNG, JPEG, GIF, BMP, "
	  "WebP, TIFF, "
	  "HEIC or AVIF picture",
	  true },
	{ "ImportPhotoshop",
	  [](const fs::path &d) {
	          const std::string bytes = std::string("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14);
	          write_bytes(d / "in.png", Bytes(bytes.begin(), bytes.end()));
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is a Photoshop document, which picblock does not take: save it as a PNG, JPEG, GIF, "
	  "BMP, WebP, TIFF, "
	  "HEIC or AVIF picture",
	  true },
	{ "ImportTruncatedJpeg",
	  [](const fs::path &d) {
	          Bytes b = encode(photo(400, 300), "jpeg");
	          b.resize(b.size() / 2);
	          write_bytes(d / "in.jpg", b);
	  },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "truncated or corrupt JPEG",
	  true },
	{ "ImportCorruptJpeg",
	  [](const fs::path &d) {
	          Bytes b = encode(photo(400, 300), "jpeg");
	          b.resize(600); // past the headers, into the scan
	          b.insert(b.end(), { 0xff, 0xd9 });
	          write_bytes(d / "in.jpg", b);
	  },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "truncated or corrupt JPEG",
	  false },
	{ "ImportDamagedJpegScan",
	  [](const fs::path &d) {
	          // A restart marker where none belongs: libjpeg warns and fills in grey.
	          Bytes b = encode(photo(400, 300), "jpeg");
	          Bytes sos = { 0xff, 0xda };
	          auto at = std::search(b.begin(), b.end(), sos.begin(), sos.end());
	          b.insert(at + 3000, { 0xff, 0xd3 });
	          write_bytes(d / "in.jpg", b);
	  },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "truncated or corrupt JPEG: damaged data: premature end of data segment",
	  true },
	{ "ImportOutputIsInput",
	  [](const fs::path &d) { write_bytes(d / "in.jpg", encode(photo(400, 300), "jpeg")); },
	  { "import", "in.jpg", "in.jpg" },
	  "in.jpg",
	  "is the input file",
	  false },
	{ "ImportOutputLinksToInput",
	  [](const fs::path &d) {
	          write_bytes(d / "in.jpg", encode(photo(400, 300), "jpeg"));
	          fs::create_symlink(d / "in.jpg", d / "photo link.jpg");
	  },
	  { "import", "in.jpg", "photo link.jpg" },
	  "photo link.jpg",
	  "is the input file",
	  false },
	{ "ImportCameraSizeIsNotTooLarge",
	  [](const fs::path &d) { write_bytes(d / "in.png", png_claiming(19360, 12912)); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "truncated or corrupt PNG",
	  true },
	{ "ImportHugeProgressiveJpegClaim",
	  [](const fs::path &d) {
	          // A progressive JPEG's frame header claiming 16000x12000: its coefficients would
	          // be held whole.
	          Bytes b = encode(photo(400, 300), "jpeg-progressive");
	          Bytes sof2 = { 0xff, 0xc2 };
	          auto at = std::search(b.begin(), b.end(), sof2.begin(), sof2.end());
	          ASSERT_NE(at, b.end());
	          std::copy_n(Bytes{ 0x2e, 0xe0, 0x3e, 0x80 }.begin(), 4, at + 5);
	          write_bytes(d / "in.jpg", b);
	  },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "is 16000x12000, a progressive JPEG, which is decoded whole: that needs about",
	  true },
	{ "ImportHugeInterlacedPngClaim",
	  [](const fs::path &d) { write_bytes(d / "in.png", png_claiming(12000, 9000, true)); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is 12000x9000, an interlaced PNG, which is decoded whole: that needs about",
	  true },
	{ "ImportTruncatedGif",
	  [](const fs::path &d) {
	          Bytes b = encode(photo(400, 300), "gif");
	          b.resize(b.size() / 2);
	          write_bytes(d / "in.gif", b);
	  },
	  { "import", "in.gif", "out" },
	  "in.gif",
	  "truncated or corrupt GIF",
	  true },
	{ "ImportGifWithoutFrame",
	  [](const fs::path &d) {
	          // The header and screen descriptor, no colour table, then the trailer.
	          write_bytes(d / "in.gif",
	                      { 'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x3b });
	  },
	  { "import", "in.gif", "out" },
	  "in.gif",
	  "truncated or corrupt GIF",
	  true },
	{ "ImportTruncatedBmp",
	  [](const fs::path &d) {
	          Bytes b = encode(photo(400, 300), "bmp");
	          b.resize(b.size() / 2);
	          write_bytes(d / "in.bmp", b);
	  },
	  { "import", "in.bmp", "out" },
	  "in.bmp",
	  "truncated or corrupt BMP",
	  true },
	{ "ImportTruncatedRleBmp",
	  [](const fs::path &d) {
	          Bytes b = encode(photo(400, 300), "bmp8-rle");
	          b.resize(b.size() * 2 / 3);
	          write_bytes(d / "in.bmp", b);
	  },
	  { "import", "in.bmp", "out" },
	  "in.bmp",
	  "truncated or corrupt BMP: its pixels end",
	  true },
	// A camera's raw picture is a TIFF by its bytes: refused by what its first directory says.
	{ "ImportDng",
	  [](const fs::path &d) {
	          // The last entry, the highest tag, as DNGVersion, which sorts last too.
	          Bytes b = encode(photo(64, 48), "tiff", 1);
	          std::size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | std::size_t(b[7]) << 24;
	          int n = b[ifd] | b[ifd + 1] << 8;
	          std::size_t last = ifd + 2 + std::size_t(n - 1) * 12;
	          b[last] = 50706 & 0xff, b[last + 1] = 50706 >> 8;
	          write_bytes(d / "in.dng", b);
	  },
	  { "import", "in.dng", "out" },
	  "in.dng",
	  "is a camera raw (DNG) picture: develop it to a JPEG or TIFF first: dcraw -w -T IN",
	  true },
	{ "ImportRawSensorMosaic",
	  [](const fs::path &d) {
	          write_bytes(d / "in.tif", tiff_retagged(photo(64, 48), 262, 262, 32803));
	  },
	  { "import", "in.tif", "out" },
	  "in.tif",
	  "is a camera raw (DNG) picture: develop it to a JPEG or TIFF first",
	  true },
	{ "ImportHugeHeicClaim",
	  huge_heic,
	  { "import", "in.heic", "out" },
	  "in.heic",
	  "is 8000x6000, a HEIC picture, which is decoded whole: that needs about",
	  true },
	{ "ImportHugeHeicClaimSaysHowToScaleIt",
	  huge_heic,
	  { "import", "in.heic", "out" },
	  "in.heic",
	  "megapixels or less first: vips thumbnail IN OUT.jpg ",
	  true },
	{ "ImportHugeWebpClaim",
	  [](const fs::path &d) {
	          // A WebP whose canvas claims 16000x16000: too large to hold whole, so shrunk by
	          // its decoder, which finds the 64x48 picture's data short of it.
	          Bytes b = encode(photo(64, 48), "webp");
	          ASSERT_EQ(std::string(b.begin() + 12, b.begin() + 16), "VP8X");
	          std::copy_n(Bytes{ 0x7f, 0x3e, 0, 0x7f, 0x3e, 0 }.begin(), 6, b.begin() + 24);
	          write_bytes(d / "in.webp", b);
	  },
	  { "import", "in.webp", "out" },
	  "in.webp",
	  "truncated or corrupt WebP",
	  true },
	{ "ImportHugeGifClaim",
	  [](const fs::path &d) {
	          write_bytes(d / "in.gif",
	                      { 'G',  'I',  'F', '8',  '9', 'a',  0x60, 0xea, 0x60, 0xea,
	                        0,    0,    0,   0x2c, 0,   0,    0,    0,    0x60, 0xea,
	                        0x60, 0xea, 0,   2,    2,   0x4c, 1,    0,    0x3b });
	  },
	  { "import", "in.gif", "out" },
	  "in.gif",
	  "is 60000x60000, a GIF, which is decoded whole: that needs about",
	  true },
	{ "ImportHugeBmpClaim",
	  [](const fs::path &d) {
	          Bytes b = encode(photo(40, 30), "bmp");
	          for (int at : { 18, 22 }) // width and height: 60000, little-endian
		          std::copy_n(Bytes{ 0x60, 0xea, 0, 0 }.begin(), 4, b.begin() + at);
	          write_bytes(d / "in.bmp", b);
	  },
	  { "import", "in.bmp", "out" },
	  "in.bmp",
	  "is 60000x60000, a BMP, which is decoded whole: that needs about",
	  true },
	{ "ImportTooWideToStream",
	  [](const fs::path &d) { write_bytes(d / "in.png", png_claiming(1000000, 1)); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is 1000000x1, which is streamed: that needs about",
	  false },
	{ "ImportLosslessJpeg",
	  [](const fs::path &d) {
	          // Its frame header marked SOF3: lossless scans, which libjpeg cannot decode.
	          Bytes b = encode(photo(40, 30), "jpeg");
	          Bytes sof0 = { 0xff, 0xc0 };
	          auto at = std::search(b.begin(), b.end(), sof0.begin(), sof0.end());
	          ASSERT_NE(at, b.end());
	          at[1] = 0xc3;
	          write_bytes(d / "in.jpg", b);
	  },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "is a lossless JPEG, which picblock cannot decode",
	  true },
	{ "ImportTruncated",
	  [](const fs::path &d) {
	          truecolour_png(200).write(d / "in.png");
	          Bytes b = read_bytes(d / "in.png");
	          b.resize(b.size() / 2);
	          write_bytes(d / "in.png", b);
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "truncated or corrupt PNG",
	  true },
	{ "ImportCorrupt",
	  [](const fs::path &d) {
	          truecolour_png(200).write(d / "in.png");
	          corrupt_idat(d / "in.png");
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "truncated or corrupt PNG",
	  false },
	{ "ImportOutputDirMissing",
	  [](const fs::path &d) { indexed_png(4).write(d / "in.png"); },
	  { "import", "in.png", "no-such-dir/out" },
	  "no-such-dir/out",
	  "cannot write",
	  false },
	{ "ImportOutputIsDirectory",
	  [](const fs::path &d) {
	          indexed_png(4).write(d / "in.png");
	          fs::create_directory(d / "out");
	  },
	  { "import", "in.png", "out" },
	  "out",
	  "cannot write",
	  false },
	{ "ExportMissing",
	  [](const fs::path &) {},
	  { "export", "in", "out" },
	  "in",
	  "cannot open: No such file or directory",
	  true },
	{ "ExportShortBlock",
	  [](const fs::path &d) { write_bytes(d / "in", Bytes(1000)); },
	  { "export", "in", "out" },
	  "in",
	  "is 1000 bytes, a picture block is 64768",
	  true },
	{ "ExportLongBlock",
	  [](const fs::path &d) { write_bytes(d / "in", Bytes(block_size + 1)); },
	  { "export", "in", "out" },
	  "in",
	  "is 64769 bytes",
	  false },
	{ "ExportPaletteByteOver63",
	  [](const fs::path &d) {
	          Bytes b = valid_block();
	          b[pixel_count + 7 * 3 + 1] = 64;
	          write_bytes(d / "in", b);
	  },
	  { "export", "in", "out" },
	  "in",
	  "palette entry 7 has green 64, over 63",
	  true },
	{ "ExportOutputDirMissing",
	  [](const fs::path &d) { write_bytes(d / "in", valid_block()); },
	  { "export", "in", "no-such-dir/out" },
	  "no-such-dir/out",
	  "cannot write",
	  false },
	{ "CheckMissing",
	  [](const fs::path &) {},
	  { "check", "in" },
	  "in",
	  "cannot open: No such file or directory",
	  false },
	{ "CheckWrongLength",
	  [](const fs::path &d) { write_bytes(d / "in", Bytes(64000)); },
	  { "check", "in" },
	  "in",
	  "is 64000 bytes",
	  false },
	{ "CheckEndlessStream",
	  [](const fs::path &) {},
	  { "check", "/dev/zero" },
	  "/dev/zero",
	  "is over the limit of 512 MB",
	  false },
	{ "CheckPaletteByteOver63",
	  [](const fs::path &d) {
	          Bytes b = valid_block();
	          b.back() = 255;
	          write_bytes(d / "in", b);
	  },
	  { "check", "in" },
	  "in",
	  "palette entry 255 has blue 255, over 63",
	  false },
	// Whole files of a kind not taken, said as that, with a way out; no decoder's own words.
	{ "ImportZeroByZeroGif",
	  [](const fs::path &d) {
	          write_bytes(d / "in.gif", { 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0,
	                                      ',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 'D', 1, 0,
	                                      ';' });
	  },
	  { "import", "in.gif", "out" },
	  "in.gif",
	  "is a 0x0 GIF: there is no picture to show",
	  true },
	{ "ImportZeroByZeroBmp",
	  [](const fs::path &d) {
	          Bytes b = { 'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0 };
	          b.resize(54);
	          b[26] = 1, b[28] = 24; // one plane, 24 bits, 0x0
	          write_bytes(d / "in.bmp", b);
	  },
	  { "import", "in.bmp", "out" },
	  "in.bmp",
	  "is a 0x0 BMP: there is no picture to show",
	  true },
	{ "ImportTwelveBitJpeg",
	  [](const fs::path &d) { write_bytes(d / "in.jpg", with_frame(photo(64, 48), 0xc0, 12)); },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "is a 12-bit JPEG, which picblock cannot decode (its libjpeg reads 8-bit ones): "
	  "convert it with ffmpeg -i IN OUT.png",
	  true },
	{ "ImportHierarchicalJpeg",
	  [](const fs::path &d) { write_bytes(d / "in.jpg", with_frame(photo(64, 48), 0xc5, 8)); },
	  { "import", "in.jpg", "out" },
	  "in.jpg",
	  "is a hierarchical JPEG (SOF5), which picblock cannot decode: save it as a PNG",
	  true },
	{ "ImportDoubleTiff",
	  [](const fs::path &d) { write_bytes(d / "in.tif", float_tiff(photo(64, 48), 1, true)); },
	  { "import", "in.tif", "out" },
	  "in.tif",
	  "has samples the image library does not read (such as 64-bit floating point): "
	  "convert it to 32-bit first (convert IN -define quantum:format=floating-point",
	  true },
	{ "ImportTiffCutInItsProfile",
	  [](const fs::path &d) {
	          Bytes png = encode(photo(64, 48), "png", 1);
	          VipsImage *in = vips_image_new_from_buffer(png.data(), png.size(), "", nullptr);
	          Bytes icc = read_bytes("/usr/share/color/icc/colord/AdobeRGB1998.icc");
	          vips_image_set_blob_copy(in, VIPS_META_ICC_NAME, icc.data(), icc.size());
	          void *buf = nullptr;
	          std::size_t len = 0;
	          EXPECT_EQ(vips_tiffsave_buffer(in, &buf, &len, nullptr), 0);
	          Bytes b(static_cast<std::uint8_t *>(buf), static_cast<std::uint8_t *>(buf) + len);
	          g_free(buf);
	          g_object_unref(in);
	          auto at = std::search(b.begin(), b.end(), icc.begin(), icc.begin() + 64);
	          ASSERT_NE(at, b.end());
	          b.erase(at + icc.size() / 2, b.end());
	          write_bytes(d / "in.tif", b);
	  },
	  { "import", "in.tif", "out" },
	  "in.tif",
	  "truncated or corrupt TIFF: IO error during reading of \"ICC Profile\"",
	  true },
	{ "ImportFloatTiffOutOfRange",
	  [](const fs::path &d) { write_bytes(d / "in.tif", float_tiff(photo(64, 48), 1e6, false)); },
	  { "import", "in.tif", "out" },
	  "in.tif",
	  "has floating-point samples from ",
	  true },
};

// Every file under `dir` with its bytes, directories marked, to see that nothing changed.
std::map<std::string, Bytes> snapshot(const fs::path &dir)
{
	std::map<std::string, Bytes> files;
	for (const auto &e : fs::recursive_directory_iterator(dir))
		files[fs::relative(e.path(), dir).string()] =
		    e.is_directory() ? Bytes{ 'd', 'i', 'r' } : read_bytes(e.path());
	return files;
}

class PicblockBadInput : public Picblock, public ::testing::WithParamInterface<BadInput>
{
};

TEST_P(PicblockBadInput, FailsWithOneLineAndLeavesOutputAlone)
{
	const BadInput &c = GetParam();
	c.make(dir);
	if (c.output_exists)
		write_bytes(dir / "out", Bytes{ 'k', 'e', 'e', 'p' });
	std::vector<std::string> args = { c.args[0] };
	// Files are named under the work dir; options and their values stay as they are.
	for (std::size_t i = 1; i < c.args.size(); i++)
		args.push_back(c.args[i][0] == '-' || c.args[i - 1][0] == '-' ? c.args[i]
		                                                              : path(c.args[i]));
	auto before = snapshot(dir);

	Outcome r = run(args);

	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
	std::string named = c.named[0] == '-' ? c.named : path(c.named);
	EXPECT_NE(r.err.find(named + ": "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
	// The tool's own words, never a library's source files and lines.
	for (const char *trace : { " @ ", ".c/", ".c:", "libMagick" })
		EXPECT_EQ(r.err.find(trace), std::string::npos) << r.err;
	EXPECT_TRUE(snapshot(dir) == before) << "files under the work dir changed";
	expect_no_temporary_files();
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockBadInput, ::testing::ValuesIn(bad_inputs),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
