// SPDX-License-Identifier: GPL-3.0-or-later
// The real SPLASH.EXE on the emulated PC: what it does, in what order, and
// when, for each way the key can come, at each CPU speed.

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "hex.h"

#include "fade_schedule.h"
#include "judge.h"
#include "link_map.h"
#include "pcdefs.h"
#include "run_fixture.h"

namespace runtest
{
namespace
{

using simpc::DacTransfer;
using simpc::Direction;

constexpr uint32_t kVideo = VGA_MEMORY_SEGMENT * PARAGRAPH_BYTES;

constexpr simpc::Timing kVga{};

const Scenario kScenarios[] = {
	{ "KeyWaitingFromStart", KeyKind::plain, '\r', 0, "" },
	{ "KeyDuringFadeIn", KeyKind::plain, ' ', 30, "" },
	{ "KeyAfterHold", KeyKind::plain, '\r', 200, "" },
	{ "FunctionKey", KeyKind::function, 0x3B, 120, "" }, // F1
	{ "CtrlC", KeyKind::plain, 0x03, 90, "" },
	{ "WithArguments", KeyKind::plain, 'x', 100, "/fast C:\\PICS\\NIGHT.PCX" },
	// Inside a retrace pulse: while the program waits, so the read-back is asked
	// for in the middle of it; and during the fade in, as an upload's burst runs.
	{ "KeyInRetraceBeforeReadBack", KeyKind::plain, '\r', 200, "", kVga.retrace_last_line },
	{ "KeyInRetraceOfAnUpload", KeyKind::plain, ' ', 30, "", kVga.retrace_last_line },
};

class SplashRun : public ::testing::TestWithParam<std::tuple<Scenario, std::string>>
{
      protected:
	void SetUp() override
	{
		scenario = std::get<0>(GetParam());
		run = &cached_run(scenario, std::get<1>(GetParam()));
		ASSERT_TRUE(run->r.ok()) << run->r.error;
		for (const DacTransfer &t : run->pc.transfers())
			(t.direction == Direction::write ? uploads : reads).push_back(&t);
		ASSERT_EQ(uploads.size(), size_t(RUN_UPLOADS));
		ASSERT_EQ(reads.size(), size_t(RUN_READS));
		ASSERT_EQ(run->r.interrupts.size(), 5u);
	}

	const harness::RunResult &r() const
	{
		return run->r;
	}
	const simpc::Pc &pc() const
	{
		return run->pc;
	}
	uint64_t key_ns() const
	{
		return pc().line_start(scenario.key_frame, scenario.key_line);
	}
	const DacTransfer &fade_in(unsigned k) const
	{
		return *uploads.at(RUN_FADE_IN_FIRST + k);
	}
	const DacTransfer &fade_out(unsigned k) const // k = 1..FADE_STEPS
	{
		return *uploads.at(RUN_FADE_OUT_FIRST - 1 + k);
	}
	// The port log entry sampled at ns (each access moves the clock on, so there is one).
	size_t port_at(uint64_t ns) const
	{
		const auto &p = r().ports;
		auto it = std::lower_bound(
		    p.begin(), p.end(), ns,
		    [](const harness::PortRecord &a, uint64_t v) { return a.ns < v; });
		EXPECT_TRUE(it != p.end() && it->ns == ns) << "no port access at " << ns << " ns";
		return static_cast<size_t>(it - p.begin());
	}

	Scenario scenario{};
	const SplashTrace *run = nullptr;
	std::vector<const DacTransfer *> uploads, reads;
};

TEST_P(SplashRun, ExitsWithZeroAfterTheTenStepsInOrder)
{
	EXPECT_EQ(r().return_code, 0);
	const auto &i = r().interrupts;
	struct Expected {
		uint8_t vector;
		uint16_t ax, cx;
	};
	const Expected calls[] = {
		{ INT_VIDEO, BIOS_SET_MODE << 8 | VIDEO_MODE_VGA_320X200, 0 },
		{ INT_DOS, DOS_DIRECT_INPUT << 8, 0 },
		{ INT_VIDEO, BIOS_SET_MODE << 8 | VIDEO_MODE_TEXT_80X25, 0 },
		{ INT_VIDEO, BIOS_SET_CURSOR_SHAPE << 8 | VIDEO_MODE_TEXT_80X25, CURSOR_SHAPE_HIDDEN },
		{ INT_DOS, DOS_TERMINATE << 8 | 0, 0 },
	};
	for (size_t n = 0; n < std::size(calls); n++) {
		SCOPED_TRACE("interrupt call " + std::to_string(n));
		EXPECT_EQ(i[n].vector, calls[n].vector);
		EXPECT_EQ(i[n].ax, calls[n].ax);
		if (calls[n].cx) {
			EXPECT_EQ(i[n].cx, calls[n].cx);
		}
	}

	// Mode 13h, the blackout, the picture, the fade in, the key, the fade out, text mode.
	const auto &w = r().outside_writes;
	ASSERT_FALSE(w.empty());
	const DacTransfer &black = *uploads[0];
	EXPECT_TRUE(
	    std::all_of(black.data.begin(), black.data.end(), [](uint8_t v) { return v == 0; }));
	EXPECT_LT(i[0].ns, black.start_ns);
	EXPECT_LT(black.end_ns, w.front().first_ns)
	    << "a pixel was written before the DAC was black";
	EXPECT_LT(w.back().last_ns, fade_in(0).start_ns);
	EXPECT_LT(fade_in(FADE_IN_UPLOADS - 1).end_ns, i[1].ns);
	EXPECT_LT(i[1].ns, reads[0]->start_ns);
	EXPECT_LT(reads[0]->end_ns, fade_out(1).start_ns);
	EXPECT_LT(fade_out(FADE_OUT_UPLOADS).end_ns, i[2].ns);
	EXPECT_EQ(pc().video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(pc().cursor_shape(), CURSOR_SHAPE_HIDDEN);
}

// Byte for byte: the judge sees colours, which two indices of one colour would pass.
TEST_P(SplashRun, DrawsThePictureBlockPixelForPixel)
{
	const std::vector<uint8_t> &block = picture_block();
	const harness::FrameSpan *at_key = r().frame(pc().frame_at(*r().key_read_ns));
	ASSERT_NE(at_key, nullptr);
	const std::vector<uint8_t> &vram = r().snapshots.at(at_key->snapshot);
	EXPECT_TRUE(std::equal(vram.begin(), vram.end(), block.begin()))
	    << "video memory differs from the picture block's pixels";
}

// Each transfer: index first, then nothing but status reads until the retrace
// after the one under way at the index write, then its 768 bytes unbroken.
TEST_P(SplashRun, EveryTransferIsOneBurstInTheNextRetrace)
{
	const simpc::Timing &tm = pc().timing();
	const auto &ports = r().ports;
	for (const DacTransfer &t : pc().transfers()) {
		SCOPED_TRACE("transfer starting at " + std::to_string(t.start_ns) + " ns");
		ASSERT_EQ(t.length, unsigned(VGA_DAC_BYTES));
		EXPECT_FALSE(t.broken);
		size_t first = port_at(t.start_ns);
		for (size_t n = first; n < first + VGA_DAC_BYTES; n++) {
			ASSERT_EQ(ports[n].port, VGA_DAC_DATA)
			    << "access " << n - first << " of the burst";
			ASSERT_EQ(ports[n].is_write, t.direction == Direction::write);
		}
		// Nothing computed inside the burst: one string instruction makes every access,
		// counted once for each of its repeats.
		const harness::PortRecord &head = ports[first],
		                          &tail = ports[first + VGA_DAC_BYTES - 1];
		for (size_t n = first; n < first + VGA_DAC_BYTES; n++)
			ASSERT_TRUE(ports[n].cs == head.cs && ports[n].ip == head.ip)
			    << "access " << n - first
			    << " of the burst made by another instruction";
		// An interrupt taken between iterations runs its handler there, and only that.
		uint64_t handlers = handler_instructions(r(), head.instruction, tail.instruction);
		EXPECT_LE(tail.instruction - head.instruction - handlers,
		          uint64_t(VGA_DAC_BYTES - 1))
		    << "instructions run between the burst's accesses";

		size_t n = first;
		while (n > 0 && ports[n - 1].port == VGA_INPUT_STATUS_1 && !ports[n - 1].is_write)
			n--;
		ASSERT_LT(n, first) << "no status read before the burst";
		ASSERT_GT(n, 0u);
		EXPECT_NE(ports[first - 1].value & VGA_STATUS_VRETRACE, 0);
		const harness::PortRecord &index = ports[n - 1];
		uint16_t index_port =
		    t.direction == Direction::write ? VGA_DAC_WRITE_INDEX : VGA_DAC_READ_INDEX;
		EXPECT_EQ(index.port, index_port);
		EXPECT_TRUE(index.is_write);
		EXPECT_EQ(index.value, 0);

		uint64_t f = pc().frame_at(index.ns);
		uint64_t expected = pc().line_at(index.ns) < tm.retrace_first_line ? f : f + 1;
		EXPECT_EQ(t.start_frame, expected);
		EXPECT_GE(t.into_retrace_ns, 0);
		EXPECT_LT(t.into_retrace_ns,
		          int64_t((tm.retrace_last_line - tm.retrace_first_line + 1) * tm.line_ns));
	}
}

// The screen must not change while it is drawn: every upload is over before
// blanking ends. (The read-back changes nothing on screen and may run later.)
TEST_P(SplashRun, EveryUploadEndsBeforeBlankingEnds)
{
	for (const DacTransfer *t : uploads) {
		EXPECT_EQ(t->end_frame, t->start_frame);
		EXPECT_LT(t->end_ns, pc().blank_end(t->start_frame))
		    << "upload at " << t->start_ns << " ns ends "
		    << (t->end_ns - pc().blank_end(t->start_frame)) << " ns after blanking";
	}
}

TEST_P(SplashRun, ReadsOneKeyAfterTheFadeInAndLeavesTheRest)
{
	const harness::InterruptCall &call = r().interrupts[1];
	ASSERT_TRUE(r().key_read_ns.has_value());
	uint64_t ready = std::max(fade_in(FADE_IN_UPLOADS - 1).end_ns, key_ns());
	EXPECT_GE(*r().key_read_ns, ready);
	if (key_ns() > fade_in(FADE_IN_UPLOADS - 1).end_ns) {
		EXPECT_EQ(*r().key_read_ns, key_ns())
		    << "the program was not waiting when the key came";
	}
	uint8_t first_char = scenario.kind == KeyKind::function ? 0 : scenario.code;
	EXPECT_EQ(call.ax_after & 0xFF, first_char);
	EXPECT_EQ(pc().chars_left(), scenario.kind == KeyKind::function ? 1u : 0u)
	    << "a function key's scan code should stay queued";
}

TEST_P(SplashRun, WritesOnlyItsOwnMemoryAndThePicture)
{
	ASSERT_EQ(r().outside_writes.size(), 1u);
	const harness::WriteRange &w = r().outside_writes[0];
	EXPECT_EQ(w.begin, kVideo);
	EXPECT_EQ(w.end, kVideo + VGA_MODE13_PIXELS);
	EXPECT_TRUE(r().vectors_unchanged);
	EXPECT_EQ(pc().stray_port_accesses(), 0u);
}

// The design keeps interrupts enabled throughout: a burst or a wait with IF
// clear would hold off the timer and the keyboard.
TEST_P(SplashRun, InterruptsStayEnabledAtEveryPortAccess)
{
	size_t disabled = 0;
	const harness::PortRecord *first = nullptr;
	for (const harness::PortRecord &p : r().ports)
		if (!p.interrupts_enabled) {
			disabled++;
			if (!first)
				first = &p;
		}
	EXPECT_EQ(disabled, 0u) << "port accesses with interrupts disabled, the first at "
	                        << common::where(first->cs, first->ip) << " to port "
	                        << common::hex(first->port, 3) << "h";
}

// What the display showed, frame by frame, is a good run to the exact judge.
TEST_P(SplashRun, ShowsAGoodRunToTheExactJudge)
{
	const std::string path = test_files_dir() + "splash_run_" + scenario.name + "_" +
	                         std::get<1>(GetParam()) + ".frames";
	judge::Verdict v = judge_exactly(*run, key_ns(), path);
	EXPECT_TRUE(v.good) << v.line;
}

// A key that comes inside a retrace pulse leaves the trace of the same key at
// the start of that frame: the same transfers and calls, each burst at the
// start of a retrace, and everything from the read-back on one frame later at most.
class KeyInRetrace : public SplashRun
{
};

TEST_P(KeyInRetrace, ActsAsAKeyAtTheFrameStart)
{
	Scenario at_start = scenario;
	at_start.key_line = 0;
	std::string name = std::string(scenario.name) + "AtFrameStart";
	at_start.name = name.c_str();
	const SplashTrace &ref = cached_run(at_start, std::get<1>(GetParam()));
	ASSERT_TRUE(ref.r.ok()) << ref.r.error;

	const auto &got = pc().transfers(), &want = ref.pc.transfers();
	ASSERT_EQ(got.size(), want.size());
	const simpc::Timing &tm = pc().timing();
	int64_t latest = 0; // the latest a burst starts into its retrace, at the frame start
	for (const DacTransfer &t : want)
		latest = std::max(latest, t.into_retrace_ns);
	// The status poll that sees the bit may come one turn of its loop later.
	int64_t per_instruction =
	    int64_t(harness::speed_model(std::get<1>(GetParam())).ps_per_instruction() / 1000);
	int64_t slack = int64_t(tm.in_ns) + 4 * per_instruction;
	std::optional<int64_t> shift;
	for (size_t k = 0; k < got.size(); k++) {
		SCOPED_TRACE("transfer " + std::to_string(k));
		EXPECT_EQ(got[k].direction, want[k].direction);
		EXPECT_EQ(got[k].data, want[k].data);
		EXPECT_FALSE(got[k].broken);
		EXPECT_GE(got[k].into_retrace_ns, 0);
		EXPECT_LE(got[k].into_retrace_ns, latest + slack)
		    << "a burst began in the middle of a retrace";
		int64_t d = int64_t(got[k].start_frame) - int64_t(want[k].start_frame);
		if (want[k].start_ns < *ref.r.key_read_ns) {
			EXPECT_EQ(d, 0) << "before the key";
		} else {
			if (!shift)
				shift = d;
			EXPECT_EQ(d, *shift) << "the frames after the key moved apart";
			EXPECT_TRUE(d == 0 || d == 1) << "moved " << d << " frames";
		}
	}
	ASSERT_EQ(r().interrupts.size(), ref.r.interrupts.size());
	for (size_t n = 0; n < r().interrupts.size(); n++) {
		EXPECT_EQ(r().interrupts[n].ax, ref.r.interrupts[n].ax);
		EXPECT_EQ(r().interrupts[n].ax_after, ref.r.interrupts[n].ax_after);
	}
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SplashRun,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(harness::speed_names())),
                         row_at_speed<::testing::TestParamInfo<SplashRun::ParamType>>);

std::vector<Scenario> in_retrace()
{
	std::vector<Scenario> v;
	for (const Scenario &s : kScenarios)
		if (s.key_line != 0)
			v.push_back(s);
	return v;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KeyInRetrace,
                         ::testing::Combine(::testing::ValuesIn(in_retrace()),
                                            ::testing::ValuesIn(harness::speed_names())),
                         row_at_speed<::testing::TestParamInfo<SplashRun::ParamType>>);

// The fade out starts from what the DAC reads back, which the frames cannot tell from the
// target: a DAC changed while the program waited for the key is faded from as it is.
class FadeOut : public ::testing::TestWithParam<std::string>
{
};

TEST_P(FadeOut, StartsFromTheDacReadBack)
{
	Scenario s{ "SeededDac", KeyKind::plain, '\r', 80, "" };
	std::unique_ptr<SplashTrace> run = emulate_splash(s, GetParam(), false, true);
	ASSERT_TRUE(run->r.ok()) << run->r.error;
	std::vector<const DacTransfer *> uploads, reads;
	for (const DacTransfer &t : run->pc.transfers())
		(t.direction == Direction::write ? uploads : reads).push_back(&t);
	ASSERT_EQ(uploads.size(), size_t(RUN_UPLOADS));
	ASSERT_EQ(reads.size(), size_t(RUN_READS));
	simpc::DacArray seed = key_seed();
	ASSERT_NE(seed, picture_palette());
	EXPECT_EQ(reads[0]->data, std::vector<uint8_t>(seed.begin(), seed.end()));
	for (unsigned k = 1; k <= FADE_OUT_UPLOADS; k++) {
		SCOPED_TRACE("fade-out upload " + std::to_string(k));
		const DacTransfer &t = *uploads[RUN_FADE_OUT_FIRST - 1 + k];
		EXPECT_EQ(t.start_frame, reads[0]->start_frame + k) << "a frame missed or doubled";
		size_t off = 0;
		for (int i = 0; i < VGA_DAC_BYTES; i++)
			off += t.data[i] != std::max(int(seed[i]) - int(k), 0);
		EXPECT_EQ(off, 0u) << "bytes not max(start - k, 0)";
	}
	EXPECT_EQ(uploads.back()->dac_after, simpc::DacArray{});
}

INSTANTIATE_TEST_SUITE_P(AtEachSpeed, FadeOut, ::testing::ValuesIn(harness::speed_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
	                         return info.param;
                         });

// In a run work_palette is already zero at each blackout, so the fill would not show: the
// mode set returns here with the bss (work_palette alone) scribbled over, and both
// blackouts must still send nothing but zeros.
TEST(Blackout, UploadsZerosWhateverTheWorkPaletteHeld)
{
	std::optional<uint32_t> bss_start = harness::map_symbol(SPLASH_MAP, "__bss_start"),
	                        bss_end = harness::map_symbol(SPLASH_MAP, "__bss_end");
	ASSERT_TRUE(bss_start && bss_end) << SPLASH_MAP;
	simpc::Pc pc;
	pc.schedule_char(0, '\r');
	harness::RunConfig config;
	config.scribble_at_first_call =
	    harness::RunConfig::Scribble{ static_cast<uint16_t>(*bss_start),
		                          static_cast<uint16_t>(*bss_end), VGA_DAC_MAX };
	harness::RunResult r = harness::emulate(pc, splash_exe(), config);
	ASSERT_TRUE(r.ok()) << r.error;
	std::vector<const DacTransfer *> uploads;
	for (const DacTransfer &t : pc.transfers())
		if (t.direction == Direction::write)
			uploads.push_back(&t);
	ASSERT_EQ(uploads.size(), size_t(RUN_UPLOADS));
	for (size_t k : { size_t(0), size_t(RUN_FADE_IN_FIRST) }) {
		SCOPED_TRACE("upload " + std::to_string(k));
		EXPECT_EQ(uploads[k]->data, std::vector<uint8_t>(VGA_DAC_BYTES, 0));
	}
}

// The command tail is SPLASH's to ignore: with any arguments the whole trace
// is the same, to the nanosecond.
class Arguments : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Arguments, ChangeNothingInTheTrace)
{
	// The last, after the blank DOS puts before it, fills the whole tail.
	const std::string tails[] = { "X", "/? /fast", "C:\\PICS\\NIGHT.PCX 1 2 3",
		                      std::string(DOS_TAIL_CHARS - 1, 'a') };
	Scenario base{ "NoArguments", KeyKind::plain, '\r', 80, "" };
	const SplashTrace &plain = cached_run(base, GetParam());
	ASSERT_TRUE(plain.r.ok()) << plain.r.error;
	for (const std::string &tail : tails) {
		SCOPED_TRACE("arguments '" + tail + "'");
		Scenario s = base;
		s.arguments = tail.c_str();
		std::unique_ptr<SplashTrace> with = emulate_splash(s, GetParam());
		ASSERT_TRUE(with->r.ok()) << with->r.error;
		EXPECT_EQ(with->r.instructions, plain.r.instructions);
		ASSERT_EQ(with->r.ports.size(), plain.r.ports.size());
		size_t differ = 0;
		for (size_t n = 0; n < plain.r.ports.size(); n++) {
			const harness::PortRecord &a = plain.r.ports[n], &b = with->r.ports[n];
			differ += a.ns != b.ns || a.port != b.port || a.value != b.value ||
			          a.is_write != b.is_write || a.instruction != b.instruction;
		}
		EXPECT_EQ(differ, 0u) << "port accesses differ";
		ASSERT_EQ(with->r.interrupts.size(), plain.r.interrupts.size());
		for (size_t n = 0; n < plain.r.interrupts.size(); n++) {
			EXPECT_EQ(with->r.interrupts[n].ns, plain.r.interrupts[n].ns);
			EXPECT_EQ(with->r.interrupts[n].ax, plain.r.interrupts[n].ax);
		}
		ASSERT_EQ(with->r.outside_writes.size(), plain.r.outside_writes.size());
		EXPECT_EQ(with->r.outside_writes[0].end, plain.r.outside_writes[0].end);
		EXPECT_EQ(with->r.end_ns, plain.r.end_ns);
	}
}

INSTANTIATE_TEST_SUITE_P(AtEachSpeed, Arguments, ::testing::ValuesIn(harness::speed_names()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
	                         return info.param;
                         });

} // namespace
} // namespace runtest
