// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_JUDGE_FRAME_STREAM_H
#define SPLASH_JUDGE_FRAME_STREAM_H

#include "frame.h"

#include <cstdio>
#include <string>

namespace judge
{

// The record formats of a frame-stream file.
enum class StreamFormat : std::uint32_t { rgb888 = 1, rgba8888 = 2, rgb565 = 3, indexed8 = 4 };

constexpr char stream_magic[4] = { 'F', 'R', 'M', '1' };
// A record: the magic, then width, height and format as 32-bit little-endian words.
constexpr std::size_t stream_header_bytes = 16;

bool is_frame_stream(const std::string &path);
std::unique_ptr<FrameSource> open_frame_stream(const std::string &path);

// Starts a record; its pixel data follows in the format's layout.
void write_record_header(std::FILE *out, int width, int height, StreamFormat format);
// Appends one indexed8 record: width * height indices, then 256 RGB entries of 8 bits.
void write_indexed_record(std::FILE *out, int width, int height, const std::uint8_t *pixels,
                          const std::uint8_t *palette);

} // namespace judge

#endif
