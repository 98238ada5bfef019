// SPDX-License-Identifier: GPL-3.0-or-later
// The picture library's palette choice for the page, compiled to WebAssembly with the
// libimagequant picblock links, over buffers the page's worker and maker_picture.cpp fill.
#include "maker_quantizer.h"

#include "dac_array.h"
#include "picture_levels.h"
#include "picture_quantize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

namespace
{

std::vector<std::uint8_t> rgb_in(VGA_MODE13_PIXELS * 3);
std::uint8_t block_out[PICTURE_BLOCK_SIZE];
std::uint8_t shown_out[VGA_MODE13_PIXELS * 3];
double psnr_out = 0;

picture::Block block_of_out()
{
	picture::Block b;
	std::copy_n(block_out, VGA_MODE13_PIXELS, b.pixels.begin());
	std::copy_n(block_out + VGA_MODE13_PIXELS, VGA_DAC_BYTES, b.palette.begin());
	return b;
}

} // namespace

extern "C" {

// Where the worker writes the fitted screen-sized RGB picture and reads the block back.
std::uint8_t *maker_rgb()
{
	return rgb_in.data();
}

std::uint8_t *maker_block()
{
	return block_out;
}

// The colours the DAC shows for the last block, three bytes a pixel.
std::uint8_t *maker_shown()
{
	picture::Block b = block_of_out();
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		for (int c = 0; c < 3; c++)
			shown_out[i * 3 + c] = dac_to_8bit(b.palette[b.pixels[i] * 3 + c]);
	return shown_out;
}

// The PSNR of the last block, or -1 when it shows the picture exactly.
double maker_psnr()
{
	return psnr_out;
}

// 1 quantized, 0 every colour kept, -1 the quantizer failed.
int maker_palette(int has_background, std::uint32_t background, int dither)
{
	try {
		picture::Paletted p =
		    picture::palette_picture(rgb_in, has_background != 0, background, dither != 0);
		std::copy(p.block.pixels.begin(), p.block.pixels.end(), block_out);
		std::copy(p.block.palette.begin(), p.block.palette.end(),
		          block_out + VGA_MODE13_PIXELS);
		double psnr = picture::shown_psnr(p.block, rgb_in);
		psnr_out = std::isinf(psnr) ? -1 : psnr;
		return p.quantized ? 1 : 0;
	} catch (const std::exception &) {
		return -1;
	}
}

}

// An indexed screen PNG taken as it is, its block as picblock reads it; the PSNR is against
// its own 8-bit colours, in maker_rgb.
void take_block(const picture::Block &b)
{
	std::copy(b.pixels.begin(), b.pixels.end(), block_out);
	std::copy(b.palette.begin(), b.palette.end(), block_out + VGA_MODE13_PIXELS);
	double psnr = picture::shown_psnr(b, rgb_in);
	psnr_out = std::isinf(psnr) ? -1 : psnr;
}
