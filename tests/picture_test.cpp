// SPDX-License-Identifier: GPL-3.0-or-later
// The committed picture block, splash/picture.bin, is a whole block with drawing
// in every quarter of the screen; its colours are make_picture's to pin.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "pcdefs.h"
#include "picture.h"

namespace
{

class CommittedPicture : public ::testing::Test
{
      protected:
	static void SetUpTestSuite()
	{
		std::ifstream in(COMMITTED_PICTURE, std::ios::binary);
		bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	void SetUp() override
	{
		ASSERT_EQ(bytes.size(), std::size_t(PICTURE_BLOCK_SIZE)) << COMMITTED_PICTURE;
	}
	static std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> CommittedPicture::bytes;

TEST_F(CommittedPicture, IsADrawingAcrossTheWholeScreen)
{
	// Not a blank or a corner-only pattern: every quarter of the screen has drawing in it.
	constexpr int qw = VGA_MODE13_WIDTH / 2, qh = VGA_MODE13_HEIGHT / 2;
	for (int qy = 0; qy < 2; qy++)
		for (int qx = 0; qx < 2; qx++) {
			int drawn = 0;
			for (int y = qy * qh; y < qy * qh + qh; y++)
				for (int x = qx * qw; x < qx * qw + qw; x++)
					drawn += bytes[y * VGA_MODE13_WIDTH + x] != 0;
			EXPECT_GT(drawn, 1000) << "quarter " << qx << "," << qy;
		}
}

} // namespace
