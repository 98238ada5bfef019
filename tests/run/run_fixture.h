#ifndef TESTS_RUN_RUN_FIXTURE_H
#define TESTS_RUN_RUN_FIXTURE_H

// SPLASH.EXE run on the emulated PC once per scenario and speed, shared by
// the checks in one process.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

inline std::vector<uint8_t> slurp(const char *path)
{
	return harness::read_binary(path);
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

// `services_set_df`: every BIOS and DOS service returns with DF set.
inline std::unique_ptr<SplashTrace> run_splash(const Scenario &s, const std::string &speed,
                                               bool services_set_df = false)
{
	auto run = std::make_unique<SplashTrace>();
	if (s.kind == KeyKind::function)
		run->pc.schedule_function_key(s.key_frame, s.code, s.key_line);
	else
		run->pc.schedule_char(s.key_frame, s.code, s.key_line);
	harness::RunConfig config;
	config.speed = speed;
	config.arguments = s.arguments;
	config.dac_on_key = key_seed();
	config.services_set_df = services_set_df;
	run->r = harness::run_exe(run->pc, splash_exe(), config);
	return run;
}

inline const SplashTrace &cached_run(const Scenario &s, const std::string &speed)
{
	static std::map<std::pair<std::string, std::string>, std::unique_ptr<SplashTrace>> cache;
	auto key = std::make_pair(std::string(s.name), speed);
	auto it = cache.find(key);
	if (it == cache.end())
		it = cache.emplace(key, run_splash(s, speed)).first;
	return *it->second;
}

} // namespace runtest

#endif
