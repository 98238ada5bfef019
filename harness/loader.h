// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_LOADER_H
#define HARNESS_LOADER_H

// Loading an MZ program as DOS does: its memory block, the environment, the
// program segment prefix with the command tail, and the relocated load module.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mz.h"
#include "pcdefs.h"

namespace harness
{

// Where DOS put the program.
struct Layout {
	uint16_t env_segment, psp_segment, load_segment;
	uint32_t image_begin, image_end; // linear: the load module
	uint32_t block_end;              // linear: the end of what DOS gave (PSP included)
	uint16_t cs, ip, ss, sp;
};

#pragma pack(push, 1)
struct Psp {
	uint8_t int20[2];    // INT 20h: a RET to PSP:0 ends the program
	uint16_t memory_top; // the first paragraph past the program's block
	uint8_t reserved_04[6];
	uint32_t terminate_vector; // INT 22h, 23h and 24h as the parent left them
	uint32_t ctrl_break_vector;
	uint32_t critical_error_vector;
	uint16_t parent_psp;
	uint8_t handles[20]; // the job file table: process handle to system file
	uint16_t env_segment;
	uint32_t saved_ss_sp;
	uint16_t handle_count;
	uint32_t handle_table; // far pointer, here to `handles`
	uint8_t reserved_38[24];
	uint8_t dos_call[3]; // INT 21h, RETF
	uint8_t reserved_53[9];
	uint8_t fcb1[16]; // the first two arguments parsed as file names
	uint8_t fcb2[16];
	uint8_t reserved_7c[4];
	uint8_t tail_length;             // command tail characters, the leading blank included
	char tail[DOS_PSP_BYTES - 0x81]; // ending in CR
};
#pragma pack(pop)
static_assert(sizeof(Psp) == DOS_PSP_BYTES, "a PSP is 256 bytes");
static_assert(offsetof(Psp, terminate_vector) == 0x0A && offsetof(Psp, parent_psp) == 0x16 &&
                  offsetof(Psp, env_segment) == 0x2C && offsetof(Psp, handle_count) == 0x32 &&
                  offsetof(Psp, dos_call) == 0x50 && offsetof(Psp, fcb1) == 0x5C &&
                  offsetof(Psp, fcb2) == 0x6C && offsetof(Psp, tail_length) == 0x80,
              "PSP fields at DOS's offsets");

// Bytes to put at a linear address.
struct MemoryBlock {
	uint32_t linear;
	std::vector<uint8_t> bytes;
};

struct LoadedProgram {
	Layout layout;
	std::vector<MemoryBlock> memory; // environment, PSP, load module
};

// Loads mz with its PSP at psp_segment and `arguments` as the command tail;
// `vectors` is the interrupt vector table the PSP copies the parent's handlers
// from. Throws LoadError for what DOS would refuse, std::invalid_argument
// for a PSP segment that is not free memory.
LoadedProgram load_program(const MzFile &mz, uint16_t psp_segment, const std::string &arguments,
                           const uint8_t (&vectors)[IVT_BYTES]);

} // namespace harness

#endif
