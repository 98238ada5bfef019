// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_LIQ_H
#define SPLASH_PICTURE_LIQ_H

#include <libimagequant.h>
#include <memory>

namespace picture
{

// libimagequant's handles, each freed by its own function when it goes.
template <typename T, void (*Free)(T *)> struct LiqDeleter {
	void operator()(T *p) const
	{
		Free(p);
	}
};
using LiqAttr = std::unique_ptr<liq_attr, LiqDeleter<liq_attr, liq_attr_destroy>>;
using LiqImage = std::unique_ptr<liq_image, LiqDeleter<liq_image, liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, LiqDeleter<liq_result, liq_result_destroy>>;
using LiqHistogram =
    std::unique_ptr<liq_histogram, LiqDeleter<liq_histogram, liq_histogram_destroy>>;

} // namespace picture

#endif
