// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESTS_RUN_MZ_FIXTURE_H
#define TESTS_RUN_MZ_FIXTURE_H

// Small hand-assembled DOS programs for the runner's own tests: an MZ file of one code
// segment at the load segment, its stack the paragraph after, and the words it reports.

#include <cstdint>
#include <vector>

#include "machine.h"

namespace runtest
{

struct Program {
	std::vector<uint8_t> code; // at CS:0 = the load segment
	std::vector<harness::Relocation> relocations;
	uint16_t min_alloc = 0x20, max_alloc = 0x20;
	uint16_t sp = 0x100; // SS is the paragraph after the code
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
	b[at] = static_cast<uint8_t>(v);
	b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline std::vector<uint8_t> make_mz(const Program &p)
{
	size_t header = (0x20 + 4 * p.relocations.size() + 15) / 16 * 16;
	std::vector<uint8_t> f(header, 0);
	f.insert(f.end(), p.code.begin(), p.code.end());
	size_t size = f.size();
	f[0] = 'M';
	f[1] = 'Z';
	put16(f, 2, size % 512);
	put16(f, 4, static_cast<uint16_t>((size + 511) / 512));
	put16(f, 6, static_cast<uint16_t>(p.relocations.size()));
	put16(f, 8, static_cast<uint16_t>(header / 16));
	put16(f, 10, p.min_alloc);
	put16(f, 12, p.max_alloc);
	put16(f, 14, static_cast<uint16_t>((p.code.size() + 15) / 16)); // SS
	put16(f, 16, p.sp);
	put16(f, 24, 0x20);
	for (size_t i = 0; i < p.relocations.size(); i++) {
		put16(f, 0x20 + 4 * i, p.relocations[i].offset);
		put16(f, 0x22 + 4 * i, p.relocations[i].segment);
	}
	return f;
}

inline const std::vector<uint8_t> kExit = { 0xB8, 0x2A, 0x4C, 0xCD, 0x21 }; // mov ax,4C2Ah; int 21h

inline std::vector<uint8_t> with_exit(std::vector<uint8_t> code)
{
	code.insert(code.end(), kExit.begin(), kExit.end());
	return code;
}

// The words a program wrote, a byte at a time, to its ports.
inline std::vector<uint16_t> words_out(const harness::RunResult &r)
{
	std::vector<uint16_t> w;
	for (size_t i = 0; i + 1 < r.ports.size(); i += 2)
		w.push_back(static_cast<uint16_t>(r.ports[i].value | r.ports[i + 1].value << 8));
	return w;
}

} // namespace runtest

#endif
