// SPDX-License-Identifier: GPL-3.0-or-later
#include "mz.h"

#include "hex.h"
#include "pcdefs.h"

namespace harness
{

namespace
{

// Checks the raw bytes of an MZ executable and splits them into header words, load module and
// relocation list. parse_mz throws LoadError at the first check that fails, so a returned MzFile
// has passed them all. The order matters: the file's length is checked before the header words are
// read, and the size those give before the load module is cut out and used to bound the
// relocations and the entry point.
constexpr uint32_t kPara = PARAGRAPH_BYTES;

// Low byte first, so 34h 12h reads as 1234h. There is no bounds check: the caller must know that
// at + 1 is inside b.
uint16_t word_at(const std::vector<uint8_t> &b, size_t at)
{
	return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

std::string hex_h(unsigned v)
{
	return common::hex(v) + "h";
}

} // namespace

MzFile parse_mz(const std::vector<uint8_t> &file)
{
	if (file.size() < kMzFixedHeader)
		throw LoadError("file is " + std::to_string(file.size()) +
		                " bytes, too short for an MZ header (" +
		                std::to_string(kMzFixedHeader) + ")");
	if (!((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M')))
		throw LoadError("no MZ signature at the start of the file");

	MzFile mz{};
	MzHeader &h = mz.header;
	// This is the order of the words in the file. Word i sits at 2 + 2 * i, so the last ends at
	// byte 28, which is kMzFixedHeader.
	uint16_t *fields[] = { &h.last_page_bytes,
		               &h.pages,
		               &h.relocation_count,
		               &h.header_paras,
		               &h.min_alloc,
		               &h.max_alloc,
		               &h.ss,
		               &h.sp,
		               &h.checksum,
		               &h.ip,
		               &h.cs,
		               &h.relocation_offset,
		               &h.overlay };
	for (size_t i = 0; i < std::size(fields); i++)
		*fields[i] = word_at(file, 2 + 2 * i);

	if (h.pages == 0)
		throw LoadError("malformed header: the file is 0 pages long");
	constexpr unsigned kPage = 512; // what the header counts the file in
	if (h.last_page_bytes >= kPage)
		throw LoadError("malformed header: " + std::to_string(h.last_page_bytes) +
		                " bytes in the last page (at most 511)");
	// Zero in last_page_bytes means a full last page. With 3 pages and 100 bytes in the last, 1536
	// - 412 gives 1124.
	uint32_t size = h.pages * kPage - (h.last_page_bytes ? kPage - h.last_page_bytes : 0u);
	if (size > file.size())
		throw LoadError("malformed header: it gives the file " + std::to_string(size) +
		                " bytes but it has " + std::to_string(file.size()));
	uint32_t header_bytes = h.header_paras * kPara;
	if (header_bytes < kMzFixedHeader || header_bytes > size)
		throw LoadError("malformed header: a header of " + std::to_string(header_bytes) +
		                " bytes in a file of " + std::to_string(size));
	uint32_t table_end = h.relocation_offset + h.relocation_count * 4u;
	if (h.relocation_count &&
	    (h.relocation_offset < kMzFixedHeader || table_end > header_bytes))
		throw LoadError("malformed header: the relocation table (" +
		                std::to_string(h.relocation_count) + " entries at offset " +
		                std::to_string(h.relocation_offset) + ") is not inside the header");
	if (h.min_alloc > h.max_alloc)
		throw LoadError("malformed header: minimum allocation " + hex_h(h.min_alloc) +
		                " paragraphs exceeds the maximum " + hex_h(h.max_alloc));

	mz.load_module.assign(file.begin() + header_bytes, file.begin() + size);
	uint32_t module = static_cast<uint32_t>(mz.load_module.size());
	for (unsigned i = 0; i < h.relocation_count; i++) {
		Relocation r{ word_at(file, h.relocation_offset + 4 * i),
			      word_at(file, h.relocation_offset + 4 * i + 2) };
		// The 2 keeps both bytes of the patched word inside: in a module of 100 bytes the last
		// valid position is 98.
		if (r.segment * kPara + r.offset + 2 > module)
			throw LoadError("malformed header: relocation " + std::to_string(i) +
			                " at " + hex_h(r.segment) + ":" + hex_h(r.offset) +
			                " is outside the load module");
		mz.relocations.push_back(r);
	}

	if (h.cs * kPara + h.ip >= module)
		throw LoadError("malformed header: entry point " + hex_h(h.cs) + ":" + hex_h(h.ip) +
		                " is outside the load module of " + std::to_string(module) +
		                " bytes");
	// The stack must fit even if only the minimum is granted. A 100-byte module takes 7
	// paragraphs, so with min_alloc 16 the limit is 23 * 16 = 368 bytes.
	uint32_t alloc_bytes = (mz.load_paras() + h.min_alloc) * kPara;
	uint32_t stack_top =
	    h.ss * kPara + (h.sp ? h.sp : SEGMENT_BYTES); // SP 0 wraps to the segment's top
	if (stack_top > alloc_bytes)
		throw LoadError("malformed header: stack " + hex_h(h.ss) + ":" + hex_h(h.sp) +
		                " is beyond the memory the program asks for");
	return mz;
}

} // namespace harness
