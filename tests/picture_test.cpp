// Reads the committed picture block, splash/picture.bin, and checks the built-in
// picture's stated properties: its size, a black entry 0 as the background on
// exactly 43,600 pixels, 25 indices used, every palette byte within 0..63, the
// grey ramp in entries 0 to 31, and drawing in every quarter of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "pcdefs.h"
#include "picture.h"

namespace
{

constexpr std::size_t pixel_count = PICTURE_PIXELS;
constexpr std::size_t block_size = PICTURE_BLOCK_SIZE;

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
	for (int entry = 0; entry < VGA_DAC_ENTRIES; entry++)
		for (int c = 0; c < 3; c++)
			EXPECT_LE(palette(entry, c), VGA_DAC_MAX)
			    << "entry " << entry << " component " << c;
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
	constexpr int qw = PICTURE_WIDTH / 2, qh = PICTURE_HEIGHT / 2;
	for (int qy = 0; qy < 2; qy++)
		for (int qx = 0; qx < 2; qx++) {
			int drawn = 0;
			for (int y = qy * qh; y < qy * qh + qh; y++)
				for (int x = qx * qw; x < qx * qw + qw; x++)
					drawn += bytes[y * PICTURE_WIDTH + x] != 0;
			EXPECT_GT(drawn, 1000) << "quarter " << qx << "," << qy;
		}
}

} // namespace
