// SPDX-License-Identifier: GPL-3.0-or-later
// The timer tick on the emulated PC: IRQ0 at channel 0's rate (Timing::tick_ns) with
// interrupts left enabled, served by the BIOS's INT 08h handler between two iterations
// of a DAC burst. Placed at phases across each kind of burst, it changes nothing any
// frame shows.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fade_schedule.h"
#include "pcdefs.h"
#include "run_fixture.h"

namespace runtest
{
namespace
{

using harness::IrqRecord;
using simpc::DacTransfer;
using simpc::Direction;

using harness::kKeyboardHandlerInstructions;
using harness::kKeyboardHandlerPorts;
using harness::kTimerHandlerInstructions;
using harness::kTimerHandlerPorts;

const Scenario kKeyAtFrame100{ "KeyAtFrame100", KeyKind::plain, '\r', 100, "" };

// Which transfer the tick lands in, and how far into it, as a fraction of its length.
struct Landing {
	const char *name;
	size_t transfer; // among the run's transfers: the read-back is RUN_FADE_OUT_FIRST
	double into;
};

inline void PrintTo(const Landing &l, std::ostream *os)
{
	*os << l.name;
}

constexpr size_t kFadeInStep = RUN_FADE_IN_FIRST + FADE_IN_UPLOADS / 2;
constexpr size_t kReadBack = RUN_FADE_OUT_FIRST;
constexpr size_t kLastTransfer = RUN_UPLOADS + RUN_READS - 1;

const Landing kLandings[] = {
	{ "BlackoutStart", 0, 0.02 },
	{ "BlackoutMiddle", 0, 0.5 },
	{ "FadeInStepStart", kFadeInStep, 0.02 },
	{ "FadeInStepMiddle", kFadeInStep, 0.5 },
	{ "FadeInStepEnd", kFadeInStep, 0.98 },
	{ "LastFadeInStepMiddle", kReadBack - 1, 0.5 },
	{ "ReadBackStart", kReadBack, 0.02 },
	{ "ReadBackMiddle", kReadBack, 0.5 },
	{ "ReadBackEnd", kReadBack, 0.98 },
	{ "FadeOutStepMiddle", kReadBack + FADE_OUT_UPLOADS / 2, 0.5 },
	{ "LastFadeOutStepEnd", kLastTransfer, 0.98 },
};

const SplashTrace &reference(const std::string &speed)
{
	return cached_run(kKeyAtFrame100, speed);
}

uint64_t key_ns(const SplashTrace &run)
{
	return run.pc.line_start(kKeyAtFrame100.key_frame, kKeyAtFrame100.key_line);
}

std::unique_ptr<SplashTrace> run_with_tick(const std::string &speed, uint64_t tick_at)
{
	auto run = std::make_unique<SplashTrace>();
	run->pc.schedule_char(kKeyAtFrame100.key_frame, kKeyAtFrame100.code);
	harness::RunConfig config;
	config.speed = speed;
	config.tick_at = tick_at;
	run->r = harness::emulate(run->pc, splash_exe(), config);
	return run;
}

class TickInsideABurst : public ::testing::TestWithParam<std::tuple<Landing, std::string>>
{
};

TEST_P(TickInsideABurst, ChangesNothingOnAnyFrame)
{
	const Landing &landing = std::get<0>(GetParam());
	const std::string &speed = std::get<1>(GetParam());
	const SplashTrace &ref = reference(speed);
	ASSERT_TRUE(ref.r.ok()) << ref.r.error;
	const std::vector<DacTransfer> &want = ref.pc.transfers();
	ASSERT_EQ(want.size(), size_t(RUN_UPLOADS + RUN_READS));
	const DacTransfer &aim = want[landing.transfer];
	uint64_t tick_at =
	    aim.start_ns + static_cast<uint64_t>(landing.into * double(aim.end_ns - aim.start_ns));

	std::unique_ptr<SplashTrace> run = run_with_tick(speed, tick_at);
	const harness::RunResult &r = run->r;
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.return_code, 0);

	// Taken at the first iteration boundary after it, inside the burst.
	const std::vector<DacTransfer> &got = run->pc.transfers();
	ASSERT_EQ(got.size(), want.size());
	const DacTransfer &hit = got[landing.transfer];
	const IrqRecord *tick = nullptr;
	for (const IrqRecord &q : r.irqs)
		if (q.vector == INT_TIMER && q.ns >= tick_at && !tick)
			tick = &q;
	ASSERT_NE(tick, nullptr);
	EXPECT_FALSE(tick->in_service);
	EXPECT_GT(tick->ns, hit.start_ns) << "the tick came before the burst";
	EXPECT_LT(tick->end_ns, hit.end_ns) << "the tick came after the burst";

	// The burst is still one string instruction, resumed after the handler's IRET.
	const auto &ports = r.ports;
	auto first = std::find_if(ports.begin(), ports.end(), [&](const harness::PortRecord &p) {
		return p.ns == hit.start_ns;
	});
	ASSERT_NE(first, ports.end());
	ASSERT_LE(first + VGA_DAC_BYTES, ports.end());
	for (auto p = first; p != first + VGA_DAC_BYTES; p++) {
		ASSERT_EQ(p->port, VGA_DAC_DATA);
		ASSERT_TRUE(p->cs == first->cs && p->ip == first->ip)
		    << "access " << p - first << " of the burst made by another instruction";
	}
	const harness::PortRecord &last = *(first + VGA_DAC_BYTES - 1);
	EXPECT_EQ(handler_instructions(r, first->instruction, last.instruction),
	          kTimerHandlerInstructions);

	// Every transfer moves the same bytes in the same frame, unbroken; every upload
	// is over before blanking ends.
	for (size_t k = 0; k < got.size(); k++) {
		SCOPED_TRACE("transfer " + std::to_string(k));
		EXPECT_EQ(got[k].direction, want[k].direction);
		EXPECT_EQ(got[k].data, want[k].data);
		EXPECT_EQ(got[k].start_frame, want[k].start_frame);
		EXPECT_FALSE(got[k].broken);
		if (got[k].direction == Direction::write) {
			EXPECT_EQ(got[k].end_frame, got[k].start_frame);
			EXPECT_LT(got[k].end_ns, run->pc.blank_end(got[k].start_frame));
		}
	}

	// Frame for frame, the same mode and palette, and the same screen. (Video memory
	// half copied may be caught a few iterations further on, unseen behind black.)
	ASSERT_EQ(r.frame_count(), ref.r.frame_count());
	size_t differ = 0;
	for (uint64_t f = 0; f < r.frame_count(); f++) {
		const harness::FrameSpan *a = r.frame(f), *b = ref.r.frame(f);
		ASSERT_TRUE(a && b);
		bool same = a->mode == b->mode && a->dac == b->dac;
		if (same && a->mode == VIDEO_MODE_VGA_320X200 &&
		    r.snapshots[a->snapshot] != ref.r.snapshots[b->snapshot])
			same = simpc::screen_rgb(r.snapshots[a->snapshot].data(), a->dac) ==
			       simpc::screen_rgb(ref.r.snapshots[b->snapshot].data(), b->dac);
		differ += !same;
	}
	EXPECT_EQ(differ, 0u) << "frames that differ from the run without ticks";
	EXPECT_EQ(r.screen_at_key, ref.r.screen_at_key);
	judge::Verdict v =
	    judge_exactly(*run, key_ns(*run),
	                  test_files_dir() + "tick_" + landing.name + "_" + speed + ".frames");
	EXPECT_TRUE(v.good) << v.line;
	EXPECT_EQ(run->pc.video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(run->pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
}

// Each tick the program does not hold off runs the whole handler, counted in the
// BIOS data area; those due while DOS waits for the key are served inside the wait.
class Ticks : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Ticks, EveryTickIsServedOnceAtItsCost)
{
	const std::string &speed = GetParam();
	const SplashTrace &ref = reference(speed);
	ASSERT_TRUE(ref.r.ok()) << ref.r.error;
	const DacTransfer &aim = ref.pc.transfers().at(kFadeInStep);
	uint64_t tick_ns = ref.pc.timing().tick_ns;
	std::unique_ptr<SplashTrace> run = run_with_tick(speed, aim.start_ns);
	const harness::RunResult &r = run->r;
	ASSERT_TRUE(r.ok()) << r.error;

	uint64_t expected_at = aim.start_ns % tick_ns; // the first tick
	unsigned run_here = 0, in_service = 0;
	for (const IrqRecord &q : r.irqs) {
		if (q.vector != INT_TIMER)
			continue;
		SCOPED_TRACE("tick at " + std::to_string(q.ns) + " ns");
		EXPECT_GE(q.ns, expected_at);
		EXPECT_LT(q.ns - expected_at, tick_ns / 2) << "a tick missed or doubled";
		expected_at += tick_ns;
		if (q.in_service) {
			in_service++;
			continue;
		}
		run_here++;
		EXPECT_EQ(q.instructions, kTimerHandlerInstructions);
		EXPECT_EQ(q.port_accesses, kTimerHandlerPorts);
	}
	uint64_t phase = aim.start_ns % tick_ns;
	ASSERT_GT(r.end_ns, phase);
	EXPECT_EQ((r.end_ns - phase) / tick_ns + 1, run_here + in_service);
	EXPECT_GT(in_service, 0u) << "no tick came while the key was awaited";
	EXPECT_EQ(r.bios_ticks, run_here);
	EXPECT_EQ(run->pc.stray_port_accesses(), 0u);
	EXPECT_TRUE(r.vectors_unchanged);
}

INSTANTIATE_TEST_SUITE_P(Landings, TickInsideABurst,
                         ::testing::Combine(::testing::ValuesIn(kLandings),
                                            ::testing::ValuesIn(harness::speed_names())),
                         row_at_speed<::testing::TestParamInfo<TickInsideABurst::ParamType>>);

INSTANTIATE_TEST_SUITE_P(AtEachSpeed, Ticks, ::testing::ValuesIn(harness::speed_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
	                         return info.param;
                         });

// A key press raises IRQ1 once, served as it comes, or inside the DOS call that
// waits for it.
TEST(KeyboardIrq, OnePressOneInterruptAtItsTime)
{
	const struct {
		const char *name;
		Scenario key;
		bool in_service;
	} cases[] = {
		{ "during the fade in", { "FadeIn", KeyKind::plain, ' ', 30, "" }, false },
		{ "in a burst",
		  { "Burst", KeyKind::plain, ' ', 30, "", simpc::Timing().retrace_last_line },
		  false },
		{ "function key", { "F1", KeyKind::function, 0x3B, 30, "" }, false },
		{ "while DOS waits", { "Waiting", KeyKind::plain, '\r', 200, "" }, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const SplashTrace &run = cached_run(c.key, "386sx16");
		ASSERT_TRUE(run.r.ok()) << run.r.error;
		uint64_t pressed = run.pc.line_start(c.key.key_frame, c.key.key_line);
		std::vector<const IrqRecord *> keys;
		for (const IrqRecord &q : run.r.irqs)
			if (q.vector == INT_KEYBOARD)
				keys.push_back(&q);
		ASSERT_EQ(keys.size(), 1u);
		EXPECT_EQ(keys[0]->in_service, c.in_service);
		EXPECT_GE(keys[0]->ns, pressed);
		// The next instruction boundary: after an IN at most, and an instruction.
		EXPECT_LE(keys[0]->ns - pressed, run.pc.timing().in_ns + 1000);
		if (!c.in_service) {
			EXPECT_EQ(keys[0]->instructions, kKeyboardHandlerInstructions);
			EXPECT_EQ(keys[0]->port_accesses, kKeyboardHandlerPorts);
		}
	}
}

} // namespace
} // namespace runtest
