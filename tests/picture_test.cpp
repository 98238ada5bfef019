// The committed built-in picture keeps the promises SPLASH's palette code relies on.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <vector>

namespace
{

constexpr std::size_t pixel_count = 320 * 200;
constexpr std::size_t block_size = pixel_count + 256 * 3;

class CommittedPicture : public ::testing::Test
{
      protected:
	static void SetUpTestSuite()
	{
		std::ifstream in(COMMITTED_PICTURE, std::ios::binary);
		bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	static std::uint8_t palette(int entry, int component)
	{
		return bytes.at(pixel_count + entry * 3 + component);
	}
	void SetUp() override
	{
		ASSERT_EQ(bytes.size(), block_size) << COMMITTED_PICTURE;
	}
	static std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> CommittedPicture::bytes;

TEST_F(CommittedPicture, BackgroundIsBlackEntryZeroOnExactly43600Pixels)
{
	EXPECT_EQ(palette(0, 0), 0);
	EXPECT_EQ(palette(0, 1), 0);
	EXPECT_EQ(palette(0, 2), 0);
	EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + pixel_count, 0), 43600);
}

TEST_F(CommittedPicture, PixelsUseExactly25Indices)
{
	std::set<std::uint8_t> used(bytes.begin(), bytes.begin() + pixel_count);
	EXPECT_EQ(used.size(), 25u);
}

TEST_F(CommittedPicture, EveryPaletteByteIsSixBit)
{
	for (int entry = 0; entry < 256; entry++)
		for (int c = 0; c < 3; c++)
			EXPECT_LE(palette(entry, c), 63) << "entry " << entry << " component " << c;
}

TEST_F(CommittedPicture, EntriesBelow32AreTheGreyRamp)
{
	// Even steps to 30, then odd steps to full white, so the ramp ends at 63.
	const std::array<int, 32> ramp = { 0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
		                           22, 24, 26, 28, 30, 33, 35, 37, 39, 41, 43,
		                           45, 47, 49, 51, 53, 55, 57, 59, 61, 63 };
	for (int entry = 0; entry < 32; entry++)
		for (int c = 0; c < 3; c++)
			EXPECT_EQ(palette(entry, c), ramp[entry])
			    << "entry " << entry << " component " << c;
}

TEST_F(CommittedPicture, IsADrawingAcrossTheWholeScreen)
{
	// Not a blank or a corner-only pattern: every quarter of the screen has drawing in it.
	for (int qy = 0; qy < 2; qy++)
		for (int qx = 0; qx < 2; qx++) {
			int drawn = 0;
			for (int y = qy * 100; y < qy * 100 + 100; y++)
				for (int x = qx * 160; x < qx * 160 + 160; x++)
					drawn += bytes[y * 320 + x] != 0;
			EXPECT_GT(drawn, 1000) << "quarter " << qx << "," << qy;
		}
}

} // namespace
