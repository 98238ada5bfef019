// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESTS_RUN_RUN_FIXTURE_H
#define TESTS_RUN_RUN_FIXTURE_H

// SPLASH.EXE run on the emulated PC once per scenario and speed, shared by
// the checks in one process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "file_read.h"
#include "judge.h"
#include "machine.h"
#include "pc.h"
#include "pcdefs.h"

namespace runtest
{

enum class KeyKind { plain, function };

struct Scenario {
	const char *name;
	KeyKind kind;
	uint8_t code; // the character, or the function key's scan code
	uint64_t key_frame;
	const char *arguments;
	unsigned key_line = 0; // the key arrives at the start of this line of key_frame
};

// Names the scenario in gtest's messages.
inline void PrintTo(const Scenario &s, std::ostream *os)
{
	*os << s.name;
}

struct SplashTrace {
	simpc::Pc pc;
	harness::RunResult r;
};

// A folder of this build's own for a test's files: the system's temporary folder is shared
// with every other build on the machine running the same tests.
inline std::string test_files_dir()
{
	std::filesystem::create_directories(TEST_FILES);
	return std::string(TEST_FILES) + "/";
}

inline std::vector<uint8_t> slurp(const char *path)
{
	return read_whole_file(path);
}

// A case's name from its row's name and the speed it runs at, for rows of (row, speed).
template <typename Info> std::string row_at_speed(const Info &info)
{
	return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

inline const std::vector<uint8_t> &splash_exe()
{
	static const std::vector<uint8_t> exe = slurp(SPLASH_EXE);
	return exe;
}

inline const std::vector<uint8_t> &picture_block()
{
	static const std::vector<uint8_t> block = slurp(PICTURE_BLOCK);
	return block;
}

inline simpc::DacArray picture_palette()
{
	simpc::DacArray d{};
	const std::vector<uint8_t> &b = picture_block();
	std::copy(b.begin() + VGA_MODE13_PIXELS, b.begin() + VGA_MODE13_PIXELS + VGA_DAC_BYTES,
	          d.begin());
	return d;
}

// What the DAC holds once the key is read: anything but the picture's palette,
// so a fade out that does not read the DAC back shows.
inline simpc::DacArray key_seed()
{
	simpc::DacArray d{};
	for (int i = 0; i < VGA_DAC_BYTES; i++)
		d[i] = static_cast<uint8_t>((i * 29 + 17 + i / 7) % 64);
	return d;
}

// Instructions the interrupt handlers ran between two points of the run, each given as
// the instructions executed before it.
inline uint64_t handler_instructions(const harness::RunResult &r, uint64_t from, uint64_t to)
{
	uint64_t n = 0;
	for (const harness::IrqRecord &q : r.irqs)
		if (q.instruction >= from && q.instruction < to)
			n += q.instructions;
	return n;
}

// `services_set_df`: every BIOS and DOS service returns with DF set; `seed_dac_on_key`:
// the DAC holds key_seed() once the key is read.
inline std::unique_ptr<SplashTrace> emulate_splash(const Scenario &s, const std::string &speed,
                                                   bool services_set_df = false,
                                                   bool seed_dac_on_key = false)
{
	auto run = std::make_unique<SplashTrace>();
	if (s.kind == KeyKind::function)
		run->pc.schedule_function_key(s.key_frame, s.code, s.key_line);
	else
		run->pc.schedule_char(s.key_frame, s.code, s.key_line);
	harness::RunConfig config;
	config.speed = speed;
	config.arguments = s.arguments;
	if (seed_dac_on_key)
		config.dac_on_key = key_seed();
	config.services_set_df = services_set_df;
	run->r = harness::emulate(run->pc, splash_exe(), config);
	return run;
}

inline const SplashTrace &cached_run(const Scenario &s, const std::string &speed)
{
	static std::map<std::pair<std::string, std::string>, std::unique_ptr<SplashTrace>> cache;
	auto key = std::make_pair(std::string(s.name), speed);
	auto it = cache.find(key);
	if (it == cache.end())
		it = cache.emplace(key, emulate_splash(s, speed)).first;
	return *it->second;
}

// What the display showed, frame by frame, then three frames of what the exit left, to the
// frame judge with nothing allowed: every fade step on its own frame, the read-back on the
// frame after the key's. The stream goes through a file at `path`, removed afterwards.
inline judge::Verdict judge_exactly(const SplashTrace &run, uint64_t key_ns,
                                    const std::string &path)
{
	if (!run.r.write_frame_stream(path, run.pc, 3)) {
		judge::Verdict v;
		v.line = "cannot write " + path;
		return v;
	}
	std::unique_ptr<judge::FrameSource> frames = judge::open_frames(path);
	judge::Options options;
	// The read-back waits for a retrace to begin: a key that comes once the retrace of its
	// frame is under way is taken as a key of the next frame.
	const uint64_t key_frame = run.pc.frame_at(key_ns);
	options.key_frame =
	    static_cast<long>(key_frame) + (key_ns < run.pc.retrace_start(key_frame) ? 1 : 2);
	static const picture::Block block = picture::read_block(PICTURE_BLOCK);
	judge::Verdict v = judge::judge(*frames, block, *judge::find_profile("exact"), options);
	std::remove(path.c_str());
	return v;
}

} // namespace runtest

#endif
