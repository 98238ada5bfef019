// SPDX-License-Identifier: GPL-3.0-or-later
#include "loader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "hex.h"

namespace harness
{

namespace
{

// Builds the memory image and register values a DOS program starts with, without writing to the
// machine itself. load_program first checks the PSP segment, argument length and memory needs,
// then lays out the environment just below the PSP and the load module just above it. It returns
// these as blocks for the caller to write.
constexpr uint32_t kPspParas = DOS_PSP_BYTES / PARAGRAPH_BYTES;
constexpr uint16_t kFreeTop = CONVENTIONAL_BYTES / PARAGRAPH_BYTES;
constexpr uint16_t kFirstFree = 0x0080; // below: vectors, BIOS data and DOS itself
constexpr uint8_t kOpInt = 0xCD, kOpRetf = 0xCB;
constexpr int kInterruptTerminate = 0x20, kInterruptParentFirst = 0x22;

// The shell's variables, then a count of one string and the program's own path.
std::vector<uint8_t> environment()
{
	// The double NUL ends the variable list, \1\0 is the count as a little-endian word, and sizeof
	// takes in the literal's own NUL, which ends the path.
	const char block[] = "COMSPEC=C:\\COMMAND.COM\0\0\1\0C:\\SPLASH.EXE";
	return { block, block + sizeof block };
}

// Does not check the length of arguments; load_program must have limited it before the copy into
// tail.
Psp make_psp(uint16_t psp, uint16_t top, uint16_t env, const std::string &arguments,
             const uint8_t (&vectors)[IVT_BYTES])
{
	Psp p{};
	p.int20[0] = kOpInt;
	p.int20[1] = kInterruptTerminate;
	p.memory_top = top;
	// Twelve bytes fill three adjacent fields: vectors 22h, 23h and 24h.
	std::memcpy(&p.terminate_vector, &vectors[kInterruptParentFirst * 4], 12);
	p.parent_psp = psp; // the shell is its own parent
	const uint8_t handles[20] = { 1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
		                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
	std::memcpy(p.handles, handles, sizeof handles); // CON as stdin, stdout, stderr; AUX; PRN
	p.env_segment = env;
	p.handle_count = sizeof p.handles;
	// Segment in the high word, offset in the low: PSP 1000h gives 10000018h.
	p.handle_table = uint32_t(psp) << 16 | offsetof(Psp, handles);
	p.dos_call[0] = kOpInt;
	p.dos_call[1] = INT_DOS;
	p.dos_call[2] = kOpRetf;
	std::memset(p.fcb1 + 1, ' ', 11); // no drive, a blank name
	std::memset(p.fcb2 + 1, ' ', 11);
	// "/x" becomes " /x" with length 3; the CR after it is not counted.
	std::string tail = arguments.empty() ? "" : " " + arguments;
	p.tail_length = static_cast<uint8_t>(tail.size());
	std::memcpy(p.tail, tail.data(), tail.size());
	p.tail[tail.size()] = '\r';
	return p;
}

} // namespace

LoadedProgram load_program(const MzFile &mz, uint16_t psp, const std::string &arguments,
                           const uint8_t (&vectors)[IVT_BYTES])
{
	const MzHeader &h = mz.header;
	if (psp < kFirstFree || psp >= kFreeTop - kPspParas)
		throw std::invalid_argument("PSP segment " + common::hex(psp) +
		                            " is not free memory");
	if (arguments.size() > DOS_TAIL_CHARS - 1)
		throw LoadError("arguments are " + std::to_string(arguments.size()) +
		                " characters; a command tail holds " +
		                std::to_string(DOS_TAIL_CHARS - 1) + " after its leading blank");

	uint32_t request =
	    static_cast<uint32_t>(mz.load_module.size()) + h.min_alloc * PARAGRAPH_BYTES;
	if (request > CONVENTIONAL_BYTES)
		throw LoadError("the program asks for " + std::to_string(request) +
		                " bytes (load module and minimum allocation), more than 640 KiB");
	// Cannot wrap, as psp was checked to lie below kFreeTop.
	uint32_t free_paras = kFreeTop - psp;
	uint32_t need = kPspParas + mz.load_paras() + h.min_alloc;
	if (need > free_paras)
		throw LoadError("the program needs " + std::to_string(need * PARAGRAPH_BYTES) +
		                " bytes but only " + std::to_string(free_paras * PARAGRAPH_BYTES) +
		                " are free above segment " + common::hex(psp));
	// At least need, even if max_alloc is below min_alloc, and at most what is free: at PSP 1000h
	// a max_alloc of FFFFh gets all 9000h paragraphs.
	uint32_t given = std::min(
	    free_paras, std::max(need, kPspParas + mz.load_paras() + uint32_t(h.max_alloc)));

	LoadedProgram out{};
	Layout &l = out.layout;
	l.psp_segment = psp;
	l.env_segment = static_cast<uint16_t>(psp - kPspParas);
	l.load_segment = static_cast<uint16_t>(psp + kPspParas);
	l.image_begin = l.load_segment * PARAGRAPH_BYTES;
	l.image_end = l.image_begin + static_cast<uint32_t>(mz.load_module.size());
	l.block_end = (psp + given) * PARAGRAPH_BYTES;
	// Header segments are relative to the load segment and wrap at 16 bits: FFF0h lands on the
	// PSP's segment.
	l.cs = static_cast<uint16_t>(l.load_segment + h.cs);
	l.ip = h.ip;
	l.ss = static_cast<uint16_t>(l.load_segment + h.ss);
	l.sp = h.sp;

	out.memory.push_back({ uint32_t(l.env_segment) * PARAGRAPH_BYTES, environment() });

	Psp p =
	    make_psp(psp, static_cast<uint16_t>(psp + given), l.env_segment, arguments, vectors);
	const uint8_t *pb = reinterpret_cast<const uint8_t *>(&p);
	out.memory.push_back({ uint32_t(psp) * PARAGRAPH_BYTES, { pb, pb + sizeof p } });

	std::vector<uint8_t> image = mz.load_module;
	for (const Relocation &r : mz.relocations) {
		size_t at = r.segment * PARAGRAPH_BYTES + r.offset;
		// Patched bytewise, since the word may be at an odd offset: 0012h loaded at 1010h becomes
		// 1022h, stored as 22h, 10h.
		uint16_t w = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
		w = static_cast<uint16_t>(w + l.load_segment);
		image[at] = static_cast<uint8_t>(w);
		image[at + 1] = static_cast<uint8_t>(w >> 8);
	}
	out.memory.push_back({ l.image_begin, std::move(image) });
	return out;
}

} // namespace harness
