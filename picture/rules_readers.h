// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_RULES_READERS_H
#define SPLASH_PICTURE_RULES_READERS_H

// Each format's header reader, stream bound and memory model, one file a format; the format
// table's rows point at them. Inside the rules only.
#include "picture_header.h"
#include "rules_bytes.h"

namespace picture
{

void read_png(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t png_most_bytes(const Header &h);
Memory png_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                  const Decoder &decoder);
int png_colour_bands(const ReadAt &read);
StoredProfile png_profile(const ReadAt &read);

void read_jpeg(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t jpeg_most_bytes(const Header &h);
Memory jpeg_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &decoder);
int jpeg_colour_bands(const ReadAt &read);
StoredProfile jpeg_profile(const ReadAt &read);

void read_gif(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t gif_most_bytes(const Header &h);
Memory gif_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                  const Decoder &decoder);

void read_bmp(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t bmp_most_bytes(const Header &h);
Memory bmp_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                  const Decoder &decoder);

void read_webp(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t webp_most_bytes(const Header &h);
Memory webp_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &decoder);

void read_tiff(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t tiff_most_bytes(const Header &h);
Memory tiff_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &decoder);

void read_heif(const ReadAt &read, const Bytes &head, Header &h);
std::uint64_t heif_most_bytes(const Header &h);
Memory heic_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &decoder);
Memory avif_memory(const Header &h, std::int64_t w, std::int64_t ht, std::uint64_t file_bytes,
                   const Decoder &decoder);

// What a picture held whole in memory leaves of the limit for its file beside it.
std::uint64_t room_beside_pixels(const Header &h);

// The memory to stream a picture w wide: the fixed part and rows in flight.
std::uint64_t streamed_memory(std::int64_t w);

// A picture held whole as `kind`: `per_pixel` bytes a pixel and `beside` besides.
Memory whole_memory(const char *kind, std::uint64_t beside, std::uint64_t per_pixel, std::int64_t w,
                    std::int64_t ht);

// The EXIF orientation in an APP1 segment's bytes after its length: -1 for no EXIF, else the
// value as stored (1 when it has none).
int exif_orientation(const Bytes &segment);

constexpr std::uint64_t mib = 1 << 20;

} // namespace picture

#endif
