// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_MZ_H
#define HARNESS_MZ_H

// An MZ executable as DOS reads it: the header, the load module and the
// relocations, checked before anything is loaded.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcdefs.h"

namespace harness
{

class LoadError : public std::runtime_error
{
      public:
	using std::runtime_error::runtime_error;
};

struct MzHeader {
	uint16_t last_page_bytes, pages, relocation_count, header_paras;
	uint16_t min_alloc, max_alloc; // paragraphs beyond the load module
	uint16_t ss, sp, checksum, ip, cs, relocation_offset, overlay;
};

struct Relocation {
	uint16_t offset, segment; // a word at segment:offset, relative to the load segment
};

struct MzFile {
	MzHeader header;
	std::vector<uint8_t>
	    load_module; // the file after the header, up to the size the header gives
	std::vector<Relocation> relocations;

	uint32_t load_paras() const
	{
		return static_cast<uint32_t>((load_module.size() + PARAGRAPH_BYTES - 1) /
		                             PARAGRAPH_BYTES);
	}
};

constexpr size_t kMzFixedHeader = 28; // the signature and the 13 words after it

// Throws LoadError naming what is wrong.
MzFile parse_mz(const std::vector<uint8_t> &file);

} // namespace harness

#endif
