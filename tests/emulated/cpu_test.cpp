// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs older than the 386, as the emulated PC models them, and SPLASH.EXE
// on them: it refuses in one line and touches nothing. On a 386, the start-up:
// FLAGS as DOS handed them over once the CPU check is done, the bss cleared
// whatever DOS left there, the registers' high halves and FS and GS as anything
// left them. And services as some BIOSes are: returning with the direction flag
// set, or FS and GS changed, or hanging on a cursor call without the mode in AL.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link_map.h"
#include "messages.h"
#include "mz_fixture.h"
#include "pcdefs.h"
#include "run_fixture.h"

namespace runtest
{
namespace
{

using harness::Cpu;
using harness::RunConfig;
using harness::RunResult;
using harness::Stop;

const char kRefusal[] = CPU_REFUSAL_TEXT "\r\n";

RunResult run_fixture(const std::vector<uint8_t> &code, Cpu cpu, bool set_df = false)
{
	simpc::Pc pc;
	RunConfig config;
	config.cpu = cpu;
	config.services_set_df = set_df;
	Program p;
	p.code = with_exit(code);
	return harness::emulate(pc, make_mz(p), config);
}

// Writes FLAGS with bits 12-15 clear, then set, and reports what PUSHF shows each time.
TEST(CpuModel, PushfShowsEachCpusFlagsBits12To15)
{
	const std::vector<uint8_t> probe = {
		0xBA, 0x80, 0x00,       // mov dx, 80h
		0x9C, 0x58,             // pushf; pop ax
		0x25, 0xFF, 0x0F,       // and ax, 0FFFh
		0x50, 0x9D, 0x9C, 0x58, // push ax; popf; pushf; pop ax
		0xEF,                   // out dx, ax
		0x0D, 0x00, 0xF0,       // or ax, 0F000h
		0x50, 0x9D, 0x9C, 0x58, // push ax; popf; pushf; pop ax
		0xEF,                   // out dx, ax
	};
	const struct {
		Cpu cpu;
		uint16_t cleared, set; // bits 12-15 read back
	} cases[] = {
		{ Cpu::i8086, FLAGS_CPU_ID, FLAGS_CPU_ID },
		{ Cpu::i286, 0, 0 },
		{ Cpu::i386, 0, FLAGS_IOPL | FLAGS_NT },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(harness::cpu_name(c.cpu));
		RunResult r = run_fixture(probe, c.cpu);
		ASSERT_TRUE(r.ok()) << r.error;
		std::vector<uint16_t> w = words_out(r);
		ASSERT_EQ(w.size(), 2u);
		EXPECT_EQ(w[0] & FLAGS_CPU_ID, c.cleared);
		EXPECT_EQ(w[1] & FLAGS_CPU_ID, c.set);
		EXPECT_EQ(w[1] & 0x0FFF, w[0] & 0x0FFF) << "the low bits must pass through";
	}
}

TEST(CpuModel, StopsAtTheFirstInstructionTheCpuLacks)
{
	const struct {
		const char *what;
		std::vector<uint8_t> code;
		bool on_8086, on_286;
	} cases[] = {
		{ "8086 code", { 0x2E, 0xF3, 0xA4, 0x9C, 0x9D }, true, true }, // cs rep movsb
		{ "push imm8, a 186 addition", { 0x6A, 0x01, 0x58 }, false, true },
		{ "shift by an immediate", { 0xC1, 0xE0, 0x02 }, false, true },
		{ "32-bit operand", { 0x66, 0x50, 0x66, 0x58 }, false, false },
		{ "32-bit operand after a segment prefix",
		  { 0x2E, 0x66, 0xA1, 0, 0 },
		  false,
		  false },
		{ "32-bit address", { 0x67, 0x8B, 0x00 }, false, false },
		{ "movzx", { 0x0F, 0xB6, 0xC0 }, false, false },
		{ "FS", { 0x64, 0x8B, 0x07 }, false, false }, // mov ax, fs:[bx]
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<uint8_t> code = { 0x31, 0xC9 }; // xor cx, cx: REPs do nothing
		code.insert(code.end(), c.code.begin(), c.code.end());
		for (auto [cpu, runs] :
		     { std::pair{ Cpu::i8086, c.on_8086 }, std::pair{ Cpu::i286, c.on_286 },
		       std::pair{ Cpu::i386, true } }) {
			SCOPED_TRACE(harness::cpu_name(cpu));
			RunResult r = run_fixture(code, cpu);
			if (runs) {
				ASSERT_TRUE(r.ok()) << r.error;
				EXPECT_EQ(r.return_code, 0x2A);
			} else {
				EXPECT_EQ(r.stop, Stop::invalid_instruction);
				EXPECT_NE(
				    r.error.find(harness::cpu_name(cpu) + " has no instruction"),
				    std::string::npos)
				    << r.error;
			}
		}
	}
}

// The strict BIOS every run meets: INT 10h function 01h with AL anything but the current
// mode is a call some BIOSes never return from, and stops the run.
TEST(Bios, CursorCallHangsUnlessAlHoldsTheCurrentMode)
{
	const struct {
		uint8_t mode, al;
		bool returns;
	} cases[] = {
		{ VIDEO_MODE_TEXT_80X25, VIDEO_MODE_TEXT_80X25, true },
		{ VIDEO_MODE_TEXT_80X25, 0x00, false },
		{ VIDEO_MODE_TEXT_80X25, VIDEO_MODE_VGA_320X200, false },
		{ VIDEO_MODE_VGA_320X200, VIDEO_MODE_VGA_320X200, true },
		{ VIDEO_MODE_VGA_320X200, VIDEO_MODE_TEXT_80X25, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE("mode " + std::to_string(c.mode) + ", AL " + std::to_string(c.al));
		const std::vector<uint8_t> code = {
			0xB8,
			c.mode,
			BIOS_SET_MODE, // mov ax, mode
			0xCD,
			INT_VIDEO, // int 10h
			0xB8,
			c.al,
			BIOS_SET_CURSOR_SHAPE, // mov ax, 01xxh
			0xB9,
			CURSOR_SHAPE_HIDDEN & 0xFF,
			CURSOR_SHAPE_HIDDEN >> 8, // mov cx, 2000h
			0xCD,
			INT_VIDEO, // int 10h
		};
		simpc::Pc pc;
		Program p;
		p.code = with_exit(code);
		RunResult r = harness::emulate(pc, make_mz(p), RunConfig{});
		if (c.returns) {
			ASSERT_TRUE(r.ok()) << r.error;
			EXPECT_EQ(pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
		} else {
			EXPECT_EQ(r.stop, Stop::hung);
			EXPECT_NE(r.error.find("INT 10h function 01h"), std::string::npos)
			    << r.error;
			EXPECT_EQ(pc.cursor_shape(), CURSOR_SHAPE_UNDERLINE);
		}
	}
}

// The option the DF test below relies on: a service returns with DF set.
TEST(CpuModel, ServicesCanReturnWithDirectionFlagSet)
{
	const std::vector<uint8_t> code = {
		0xFC,             // cld
		0xB8, 0x13, 0x00, // mov ax, 0013h
		0xCD, 0x10,       // int 10h
		0xBA, 0x80, 0x00, // mov dx, 80h
		0x9C, 0x58, 0xEF, // pushf; pop ax; out dx, ax
	};
	for (bool set_df : { false, true }) {
		RunResult r = run_fixture(code, Cpu::i386, set_df);
		ASSERT_TRUE(r.ok()) << r.error;
		std::vector<uint16_t> w = words_out(r);
		ASSERT_EQ(w.size(), 1u);
		EXPECT_EQ((w[0] & FLAGS_DF) != 0, set_df);
	}
}

class OlderCpu : public ::testing::TestWithParam<Cpu>
{
};

TEST_P(OlderCpu, SplashRefusesInOneLineAndTouchesNothing)
{
	simpc::Pc pc;
	pc.schedule_char(0, '\r');
	RunConfig config;
	config.cpu = GetParam();
	RunResult r = harness::emulate(pc, splash_exe(), config);
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.return_code, 1);
	EXPECT_EQ(r.console, kRefusal);
	ASSERT_EQ(r.interrupts.size(), 2u);
	EXPECT_NE(r.interrupts[0].flags & FLAGS_IF, 0) << "the CPU check left interrupts off";
	EXPECT_EQ(r.interrupts[0].vector, INT_DOS);
	EXPECT_EQ(r.interrupts[0].ax >> 8, DOS_PRINT_STRING);
	EXPECT_EQ(r.interrupts[1].vector, INT_DOS);
	EXPECT_EQ(r.interrupts[1].ax, DOS_TERMINATE << 8 | 1);
	EXPECT_TRUE(r.ports.empty()) << "no palette or status port access";
	EXPECT_TRUE(pc.events().size() == 1 && pc.events()[0].kind == simpc::Event::exit)
	    << "no mode set, cursor change or key read";
	EXPECT_EQ(pc.video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(pc.chars_left(), 1u);
	EXPECT_TRUE(r.outside_writes.empty());
	EXPECT_TRUE(r.image_writes.empty());
	EXPECT_TRUE(r.vectors_unchanged);
}

INSTANTIATE_TEST_SUITE_P(Cpus, OlderCpu, ::testing::Values(Cpu::i8086, Cpu::i286),
                         [](const ::testing::TestParamInfo<Cpu> &info) {
	                         return "i" + harness::cpu_name(info.param);
                         });

TEST(Cpu386, SplashPrintsNothingAndRuns)
{
	simpc::Pc pc;
	pc.schedule_char(0, '\r');
	RunConfig config;
	config.cpu = Cpu::i386;
	config.speed = "ports";
	RunResult r = harness::emulate(pc, splash_exe(), config);
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.return_code, 0);
	EXPECT_EQ(r.console, "");
	EXPECT_EQ(pc.video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
}

// The CPU check writes IOPL and NT, interrupts off meanwhile: every service call must find
// the system bits of FLAGS as the program was started with them.
TEST(Cpu386, CpuCheckLeavesFlagsAsFound)
{
	const uint16_t system_bits = FLAGS_IF | FLAGS_IOPL | FLAGS_NT;
	const struct {
		const char *what;
		uint16_t flags;
	} cases[] = {
		{ "as DOS starts a program", FLAGS_FIXED | FLAGS_IF },
		{ "interrupts off", FLAGS_FIXED },
		{ "IOPL 3", FLAGS_FIXED | FLAGS_IF | FLAGS_IOPL },
		{ "NT set", FLAGS_FIXED | FLAGS_IF | FLAGS_NT },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		simpc::Pc pc;
		pc.schedule_char(0, '\r');
		RunConfig config;
		config.entry_flags = c.flags;
		RunResult r = harness::emulate(pc, splash_exe(), config);
		ASSERT_TRUE(r.ok()) << r.error;
		EXPECT_EQ(r.return_code, 0);
		ASSERT_FALSE(r.interrupts.empty());
		for (const harness::InterruptCall &call : r.interrupts)
			EXPECT_EQ(call.flags & system_bits, c.flags & system_bits)
			    << "at INT " << int(call.vector) << " AX " << std::hex << call.ax;
	}
}

// The plain run every run below is held to: the key at frame 80, on the 386SX-16.
const Scenario kPlain{ "Plain", KeyKind::plain, '\r', 80, "" };

std::unique_ptr<SplashTrace> run_plain_with(const RunConfig &config)
{
	auto run = std::make_unique<SplashTrace>();
	run->pc.schedule_char(kPlain.key_frame, kPlain.code);
	run->r = harness::emulate(run->pc, splash_exe(), config);
	return run;
}

// The same run as the plain one: every DAC transfer's bytes at the same time, every port
// access, the picture and nothing else written, text mode and no cursor at the end.
void expect_plain_run(const SplashTrace &got)
{
	const SplashTrace &plain = cached_run(kPlain, "386sx16");
	ASSERT_TRUE(plain.r.ok()) << plain.r.error;
	ASSERT_TRUE(got.r.ok()) << got.r.error;
	EXPECT_EQ(got.r.return_code, 0);
	ASSERT_EQ(got.r.outside_writes.size(), 1u);
	EXPECT_EQ(got.r.outside_writes[0].begin, VGA_MEMORY_SEGMENT * PARAGRAPH_BYTES);
	EXPECT_EQ(got.r.outside_writes[0].end,
	          VGA_MEMORY_SEGMENT * PARAGRAPH_BYTES + VGA_MODE13_PIXELS);
	EXPECT_TRUE(got.r.image_writes.empty()) << "a write into the load module";
	EXPECT_TRUE(got.r.screen_at_key == plain.r.screen_at_key)
	    << "the picture as the key was read";
	ASSERT_EQ(got.pc.transfers().size(), plain.pc.transfers().size());
	for (size_t n = 0; n < plain.pc.transfers().size(); n++) {
		SCOPED_TRACE("DAC transfer " + std::to_string(n));
		EXPECT_TRUE(got.pc.transfers()[n].data == plain.pc.transfers()[n].data)
		    << "bytes differ";
		EXPECT_EQ(got.pc.transfers()[n].start_ns, plain.pc.transfers()[n].start_ns);
	}
	ASSERT_EQ(got.r.ports.size(), plain.r.ports.size());
	size_t differ = 0;
	for (size_t n = 0; n < plain.r.ports.size(); n++) {
		const harness::PortRecord &a = plain.r.ports[n], &b = got.r.ports[n];
		differ += a.ns != b.ns || a.port != b.port || a.value != b.value ||
		          a.is_write != b.is_write;
	}
	EXPECT_EQ(differ, 0u) << "port accesses differ";
	EXPECT_EQ(got.pc.video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(got.pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
}

// DOS sets the 16-bit registers it documents and promises nothing of the high halves,
// nor of FS and GS: a program before, a memory manager or a 32-bit TSR may have left
// anything there. gcc's 32-bit addressing through ESP needs its high half clear.
TEST(Cpu386, RunsWhateverTheRegistersHighHalvesAndFsGsHold)
{
	using Halves = std::array<uint16_t, 8>; // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
	const struct {
		const char *what;
		Halves high;
		uint16_t fs, gs;
		uint16_t flags;
	} cases[] = {
		{ "all ones",
		  Halves{ 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF }, 0xFFFF,
		  0xFFFF, FLAGS_FIXED | FLAGS_IF },
		{ "each its own",
		  Halves{ 0x1234, 0x8001, 0x00FF, 0xDEAD, 0x0001, 0xBEEF, 0x7FFF, 0xA5A5 }, 0xA000,
		  0xB800, FLAGS_FIXED | FLAGS_IF },
		{ "ESP's alone", Halves{ 0, 0, 0, 0, 0x0001, 0, 0, 0 }, 0, 0,
		  FLAGS_FIXED | FLAGS_IF },
		{ "interrupts off",
		  Halves{ 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF }, 0x1000,
		  0x1000, FLAGS_FIXED },
		{ "IOPL 3",
		  Halves{ 0x0F0F, 0xF0F0, 0x0F0F, 0xF0F0, 0x0F0F, 0xF0F0, 0x0F0F, 0xF0F0 }, 0x0040,
		  0xF000, FLAGS_FIXED | FLAGS_IF | FLAGS_IOPL },
		{ "NT set",
		  Halves{ 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000 }, 0xFFFF,
		  0, FLAGS_FIXED | FLAGS_IF | FLAGS_NT },
		{ "DF set",
		  Halves{ 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100 }, 0x9FFF,
		  0x0001, FLAGS_FIXED | FLAGS_IF | FLAGS_DF },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		RunConfig config;
		config.entry_high_halves = c.high;
		config.entry_fs = c.fs;
		config.entry_gs = c.gs;
		config.entry_flags = c.flags;
		std::unique_ptr<SplashTrace> run = run_plain_with(config);
		expect_plain_run(*run);
		// What the start-up promises gcc, whether or not today's code addresses through
		// ESP.
		for (const harness::InterruptCall &call : run->r.interrupts)
			EXPECT_EQ(call.esp >> 16, 0u)
			    << "ESP's high half at INT " << int(call.vector) << " AX " << std::hex
			    << call.ax;
	}
}

// The far copies read the picture through FS, loaded after the mode set with no service
// call before them: a BIOS or DOS that returns with FS and GS changed changes nothing.
TEST(Services, ChangingFsAndGsChangesNothing)
{
	for (uint16_t segment : { uint16_t(0), uint16_t(0xA000), uint16_t(0xFFFF) }) {
		SCOPED_TRACE("FS and GS " + std::to_string(segment));
		RunConfig config;
		config.services_set_fs_gs = segment;
		std::unique_ptr<SplashTrace> run = run_plain_with(config);
		expect_plain_run(*run);
	}
}

// DOS hands over memory past the load module as the program before left it: the bss
// (the target and working palettes) must be zero by main's first call, and main must not
// depend on the rest: the fade in still reaches the picture's palette, step by step.
TEST(Cpu386, BssIsClearedWhateverDosLeftThere)
{
	std::optional<uint32_t> bss_start = harness::map_symbol(SPLASH_MAP, "__bss_start"),
	                        bss_end = harness::map_symbol(SPLASH_MAP, "__bss_end");
	ASSERT_TRUE(bss_start && bss_end) << SPLASH_MAP;
	// Negative as a signed byte, and past every 6-bit value though positive: a target
	// byte left as DOS had it would hold its component dark, or take it past 63.
	for (uint8_t stale : { uint8_t(0xA5), uint8_t(0x7F) }) {
		SCOPED_TRACE("memory left holding " + std::to_string(stale));
		RunConfig config;
		config.stale_memory = stale;
		std::unique_ptr<SplashTrace> run = run_plain_with(config);
		const RunResult &r = run->r;
		expect_plain_run(*run);
		judge::Verdict v = judge_exactly(*run, run->pc.line_start(kPlain.key_frame, 0),
		                                 test_files_dir() + "bss_stale.frames");
		EXPECT_TRUE(v.good) << v.line;

		const std::vector<uint8_t> &past = r.past_image_at_first_call;
		const uint32_t program = r.layout.cs * PARAGRAPH_BYTES;
		ASSERT_GE(program + *bss_start, r.layout.image_end);
		size_t from = program + *bss_start - r.layout.image_end,
		       to = program + *bss_end - r.layout.image_end;
		ASSERT_LT(to, past.size());
		EXPECT_EQ(std::count(past.begin() + from, past.begin() + to, 0), long(to - from))
		    << "bss bytes not cleared";
		EXPECT_EQ(past[to], stale) << "the stack's far end, still as DOS left it";
	}
}

// DF set at the start and by every service: each call finds it clear again, so every
// string move between them, and any added later, goes up.
TEST(DirectionFlag, ClearAtEveryServiceCall)
{
	simpc::Pc pc;
	pc.schedule_char(0, '\r');
	RunConfig config;
	config.entry_flags = FLAGS_FIXED | FLAGS_IF | FLAGS_DF;
	config.services_set_df = true;
	RunResult r = harness::emulate(pc, splash_exe(), config);
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.return_code, 0);
	ASSERT_EQ(r.interrupts.size(), 5u) << "mode, key, mode, cursor, exit";
	for (const harness::InterruptCall &call : r.interrupts)
		EXPECT_EQ(call.flags & FLAGS_DF, 0)
		    << "at INT " << int(call.vector) << " AX " << std::hex << call.ax;
}

// Every service returns with DF set: the far copies and the bursts must still
// go up, so the run is the same as with DF left clear, access for access.
TEST(DirectionFlag, SetByEveryServiceChangesNothing)
{
	Scenario s{ "DirectionFlag", KeyKind::plain, '\r', 80, "" };
	const SplashTrace &plain = cached_run(s, "386sx16");
	ASSERT_TRUE(plain.r.ok()) << plain.r.error;

	std::unique_ptr<SplashTrace> run = emulate_splash(s, "386sx16", true);
	const SplashTrace &df = *run;
	ASSERT_TRUE(df.r.ok()) << df.r.error;

	EXPECT_EQ(df.r.return_code, 0);
	ASSERT_EQ(df.r.outside_writes.size(), 1u);
	EXPECT_EQ(df.r.outside_writes[0].begin, VGA_MEMORY_SEGMENT * PARAGRAPH_BYTES);
	EXPECT_EQ(df.r.outside_writes[0].end,
	          VGA_MEMORY_SEGMENT * PARAGRAPH_BYTES + VGA_MODE13_PIXELS);
	EXPECT_EQ(df.r.screen_at_key, plain.r.screen_at_key) << "the picture as the key was read";
	ASSERT_EQ(df.pc.transfers().size(), plain.pc.transfers().size());
	for (size_t n = 0; n < plain.pc.transfers().size(); n++) {
		SCOPED_TRACE("DAC transfer " + std::to_string(n));
		EXPECT_EQ(df.pc.transfers()[n].data, plain.pc.transfers()[n].data);
		EXPECT_EQ(df.pc.transfers()[n].start_ns, plain.pc.transfers()[n].start_ns);
	}
	ASSERT_EQ(df.r.ports.size(), plain.r.ports.size());
	size_t differ = 0;
	for (size_t n = 0; n < plain.r.ports.size(); n++) {
		const harness::PortRecord &a = plain.r.ports[n], &b = df.r.ports[n];
		differ += a.ns != b.ns || a.port != b.port || a.value != b.value ||
		          a.is_write != b.is_write;
	}
	EXPECT_EQ(differ, 0u) << "port accesses differ";
	EXPECT_EQ(df.pc.video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(df.pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
}

} // namespace
} // namespace runtest
