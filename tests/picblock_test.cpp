// picblock run as a user runs it: PNGs made here through libpng, results read back from disk.
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <ostream>
#include <png.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int W = 320, H = 200;
constexpr std::size_t pixel_count = W * H;
constexpr std::size_t block_size = pixel_count + 768;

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
	}
	void TearDown() override
	{
		fs::remove_all(base);
	}

	Outcome run(const std::vector<std::string> &args)
	{
		std::string cmd = std::string("'") + PICBLOCK + "'";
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

	fs::path base, dir;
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
	for (const char *word : { "import", "export", "check" })
		EXPECT_NE(help.out.find(word), std::string::npos) << help.out;
	EXPECT_NE(run({}).exit_code, 0);
	EXPECT_NE(run({ "import", path("only-one-argument.png") }).exit_code, 0);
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
	  "not a PNG file",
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
	{ "ImportWrongSize",
	  [](const fs::path &d) {
	          Png p = indexed_png(4);
	          p.width = 100;
	          p.height = 50;
	          p.write(d / "in.png");
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is 100x50, needs 320x200",
	  true },
	{ "ImportTooManyColours",
	  [](const fs::path &d) { truecolour_png(300).write(d / "in.png"); },
	  { "import", "in.png", "out" },
	  "in.png",
	  "has 300 colours",
	  true },
	{ "ImportTranslucentPixel",
	  [](const fs::path &d) {
	          Png p = truecolour_png(10, PNG_COLOR_TYPE_RGBA);
	          p.data[(7 * W + 5) * 4 + 3] = 128;
	          p.write(d / "in.png");
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "pixel (5,7) is not fully opaque",
	  true },
	{ "ImportTransparentPaletteEntry",
	  [](const fs::path &d) {
	          Png p = indexed_png(8);
	          p.alpha = { 255, 255, 255, 0 };
	          p.write(d / "in.png");
	  },
	  { "import", "in.png", "out" },
	  "in.png",
	  "is not fully opaque",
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
	for (std::size_t i = 1; i < c.args.size(); i++)
		args.push_back(path(c.args[i]));
	auto before = snapshot(dir);

	Outcome r = run(args);

	EXPECT_EQ(r.exit_code, 1);
	EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
	EXPECT_NE(r.err.find(path(c.named) + ": "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
	EXPECT_TRUE(snapshot(dir) == before) << "files under the work dir changed";
}

INSTANTIATE_TEST_SUITE_P(Table, PicblockBadInput, ::testing::ValuesIn(bad_inputs),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
