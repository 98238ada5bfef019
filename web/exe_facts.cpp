// SPDX-License-Identifier: GPL-3.0-or-later
// Writes what only the built SPLASH.EXE tells, as an ES module for the page: its size and
// header as the build wrote them (the maker patches no other EXE), and where the picture
// block sits in it (the page rests on that picture, the maker writes its own there). The
// sizes and limits come from the headers' facts, splash_facts.mjs.
// Usage: exe_facts SPLASH.EXE OUT.mjs
#include "mz.h"
#include "pcdefs.h"
#include "picture.h"

#include "atomic_file.h"
#include "file_read.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace
{

int fail(const std::string &message)
{
	std::fprintf(stderr, "exe_facts: %s\n", message.c_str());
	return 1;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3)
		return fail("usage: exe_facts SPLASH.EXE OUT.mjs");
	std::vector<std::uint8_t> exe;
	try {
		exe = read_whole_file(argv[1]);
	} catch (const std::exception &e) {
		return fail(e.what());
	}
	harness::MzFile mz;
	try {
		mz = harness::parse_mz(exe);
	} catch (const harness::LoadError &e) {
		return fail(std::string(argv[1]) + ": " + e.what());
	}
	std::size_t header = std::size_t(mz.header.header_paras) * PARAGRAPH_BYTES;
	// The picture block is the load module's first far data, right after the header.
	if (mz.load_module.size() < PICTURE_BLOCK_SIZE)
		return fail(std::string(argv[1]) +
		            ": no room for the picture block after the header");

	std::string hex;
	for (std::size_t i = 0; i < header; i++) {
		char b[3];
		std::snprintf(b, sizeof b, "%02x", exe[i]);
		hex += b;
	}
	std::string out = "// Made by the build from SPLASH.EXE; do not edit.\n";
	out += "export const exeSize = " + std::to_string(exe.size()) + ";\n";
	out += "export const exeHeader = \"" + hex + "\";\n";
	out += "export const blockOffset = " + std::to_string(header) + ";\n";
	try {
		write_file_atomically(argv[2], std::vector<std::uint8_t>(out.begin(), out.end()));
	} catch (const std::exception &e) {
		return fail(e.what());
	}
	return 0;
}
