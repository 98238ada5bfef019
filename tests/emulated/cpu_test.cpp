// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs older than the 386, as the emulated PC models them, and SPLASH.EXE
// on them: it refuses in one line and touches nothing. On a 386, the start-up:
// FLAGS as DOS handed them over once the CPU check is done, the bss cleared
// whatever DOS left there. And services that return with the direction flag
// set, as some BIOSes do.

#include <gtest/gtest.h>

#include <algorithm>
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

// DOS hands over memory past the load module as the program before left it: the bss
// (work_palette) must be zero by main's first call, and main must not depend on the rest.
TEST(Cpu386, BssIsClearedWhateverDosLeftThere)
{
	simpc::Pc pc;
	pc.schedule_char(0, '\r');
	RunConfig config;
	const uint8_t stale = 0xA5;
	config.stale_memory = stale;
	RunResult r = harness::emulate(pc, splash_exe(), config);
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.return_code, 0);

	std::optional<uint32_t> bss_start = harness::map_symbol(SPLASH_MAP, "__bss_start"),
	                        bss_end = harness::map_symbol(SPLASH_MAP, "__bss_end");
	ASSERT_TRUE(bss_start && bss_end) << SPLASH_MAP;
	const std::vector<uint8_t> &past = r.past_image_at_first_call;
	const uint32_t program = r.layout.cs * PARAGRAPH_BYTES;
	ASSERT_GE(program + *bss_start, r.layout.image_end);
	size_t from = program + *bss_start - r.layout.image_end,
	       to = program + *bss_end - r.layout.image_end;
	ASSERT_LT(to, past.size());
	EXPECT_EQ(std::count(past.begin() + from, past.begin() + to, 0), long(to - from))
	    << "bss bytes not cleared";
	EXPECT_EQ(past[to], stale) << "the stack's far end, still as DOS left it";
	EXPECT_EQ(pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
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
