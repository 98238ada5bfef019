// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_RULES_BYTES_H
#define SPLASH_PICTURE_RULES_BYTES_H

// Reading numbers out of a file's bytes and adding and multiplying them, for the header
// readers: every read is bounded by the bytes at hand and every sum saturates, so a claimed
// size can be as large as it likes and still compares as too large.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "picture_header.h"

namespace picture
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();

// a + b, or the largest value.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b)
{
	return a > saturated - b ? saturated : a + b;
}

// a * b, or the largest value.
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b)
{
	return a != 0 && b > saturated / a ? saturated : a * b;
}

// A count of `n` bytes, as memory can hold it: past size_t's range, its largest value.
constexpr std::size_t as_size(std::uint64_t n)
{
	return n > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
	                                                   : std::size_t(n);
}

// `n` bytes from `at`, most significant first; bytes past the end read as 0.
inline std::uint32_t be(const Bytes &b, std::size_t at, int n)
{
	std::uint32_t v = 0;
	for (int i = 0; i < n; i++)
		v = v << 8 | (at < b.size() && std::size_t(i) < b.size() - at ? b[at + i] : 0);
	return v;
}

// `n` bytes from `at`, least significant first; bytes past the end read as 0.
inline std::uint32_t le(const Bytes &b, std::size_t at, int n)
{
	std::uint32_t v = 0;
	for (int i = n - 1; i >= 0; i--)
		v = v << 8 | (at < b.size() && std::size_t(i) < b.size() - at ? b[at + i] : 0);
	return v;
}

// The bytes hold `magic` of `n` bytes at `at`.
inline bool starts(const Bytes &b, const char *magic, std::size_t n, std::size_t at = 0)
{
	return b.size() >= at && b.size() - at >= n && std::memcmp(b.data() + at, magic, n) == 0;
}

// A file read through a window of 64 KB at a time, so that walking a header byte by byte or
// chunk by chunk costs one read a window, not one a step.
class Window
{
      public:
	explicit Window(const ReadAt &read) : read_(read) {}
	// The byte at `at`, or -1 past the file's end.
	int byte(std::uint64_t at)
	{
		if (at < start_ || at - start_ >= buf_.size()) {
			if (at >= start_ && at - start_ < span && buf_.size() < span &&
			    !buf_.empty())
				return -1; // the window reached the end
			start_ = at;
			buf_ = read_(at, span);
			if (buf_.empty())
				return -1;
		}
		return buf_[at - start_];
	}
	// Up to `n` bytes from `at`, fewer at the file's end.
	Bytes bytes(std::uint64_t at, std::size_t n)
	{
		if (at >= start_ && at - start_ <= buf_.size() && buf_.size() - (at - start_) >= n)
			return Bytes(buf_.begin() + (at - start_),
			             buf_.begin() + (at - start_) + n);
		return read_(at, n);
	}

      private:
	static constexpr std::size_t span = 64 << 10;
	const ReadAt &read_;
	std::uint64_t start_ = 0;
	Bytes buf_;
};

} // namespace picture

#endif
