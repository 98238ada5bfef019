// The picture library's palette choice for the page, compiled to WebAssembly with the
// libimagequant picblock links: one entry point over buffers the page's worker fills.
#include "picture_palette.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

namespace
{

std::vector<std::uint8_t> rgb_in(picture::pixel_count * 3);
std::uint8_t block_out[picture::block_size];
double psnr_out = 0;

} // namespace

extern "C" {

// Where the worker writes the fitted 320x200 RGB picture and reads the block back.
std::uint8_t *maker_rgb()
{
	return rgb_in.data();
}

std::uint8_t *maker_block()
{
	return block_out;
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
		          block_out + picture::pixel_count);
		double psnr = picture::shown_psnr(p.block, rgb_in);
		psnr_out = std::isinf(psnr) ? -1 : psnr;
		return p.quantized ? 1 : 0;
	} catch (const std::exception &) {
		return -1;
	}
}

// The same for a block whose pixels and palette came whole from an indexed screen PNG.
double maker_block_psnr()
{
	picture::Block b;
	std::copy_n(block_out, picture::pixel_count, b.pixels.begin());
	std::copy_n(block_out + picture::pixel_count, picture::palette_size, b.palette.begin());
	double psnr = picture::shown_psnr(b, rgb_in);
	return std::isinf(psnr) ? -1 : psnr;
}
}
