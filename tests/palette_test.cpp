// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <vector>

#include "pcdefs.h"
#include "sim_fixture.h"

using simpc::DacArray;
using simpc::DacTransfer;
using simpc::Direction;

class TransferTest : public SimTest
{
};

// An upload or a read-back starts at the beginning of the first retrace that
// begins after the call: a retrace already under way when it is called is let pass.
TEST_F(TransferTest, EachTransferWaitsForTheNextRetraceStart)
{
	const simpc::Timing &vga = pc.timing();
	struct Case {
		const char *when;
		unsigned line;
		uint64_t expected_frame;
	} cases[] = {
		{ "top of the frame", 0, 0 },
		{ "just before the retrace", vga.retrace_first_line - 1, 0 },
		{ "first retrace line", vga.retrace_first_line, 1 },
		{ "last retrace line", vga.retrace_last_line, 1 },
		{ "just after the retrace", vga.retrace_last_line + 1, 1 },
		{ "still in blanking", vga.blank_last_line - 1, 1 },
	};
	struct Kind {
		const char *name;
		void (*transfer)(void);
		Direction direction;
	} kinds[] = { { "upload", set_palette, Direction::write },
		      { "read-back", get_palette, Direction::read } };
	uint64_t frame = 0;
	for (const Kind &k : kinds)
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(k.name) + ", " + c.when);
			go_to(frame, c.line);
			size_t before = pc.transfers().size();
			k.transfer();
			ASSERT_EQ(pc.transfers().size(), before + 1);
			const DacTransfer &t = pc.transfers().back();
			EXPECT_EQ(t.direction, k.direction);
			EXPECT_EQ(t.start_frame, frame + c.expected_frame);
			// The poll that sees the bit costs one IN, then the burst starts.
			EXPECT_GE(t.into_retrace_ns, 0);
			EXPECT_LE(t.into_retrace_ns, static_cast<int64_t>(3 * pc.timing().in_ns));
			frame = t.start_frame + 2;
		}
}

TEST_F(TransferTest, UploadIsIndexWaitsThenOneUnbrokenBurst)
{
	fill_test_palette(work_palette, 1);
	pc.record_ports(true);
	set_palette();

	const auto &ports = pc.ports();
	ASSERT_GE(ports.size(), VGA_DAC_BYTES + 3u);
	EXPECT_EQ(ports[0].port, VGA_DAC_WRITE_INDEX);
	EXPECT_TRUE(ports[0].is_write);
	EXPECT_EQ(ports[0].value, 0);
	size_t burst = ports.size() - VGA_DAC_BYTES;
	for (size_t i = 1; i < burst; i++) {
		ASSERT_EQ(ports[i].port, VGA_INPUT_STATUS_1) << "access " << i;
		ASSERT_FALSE(ports[i].is_write);
	}
	EXPECT_TRUE(ports[burst - 1].value & VGA_STATUS_VRETRACE);
	for (size_t i = burst; i < ports.size(); i++) {
		ASSERT_EQ(ports[i].port, VGA_DAC_DATA);
		ASSERT_TRUE(ports[i].is_write);
		ASSERT_EQ(ports[i].value, static_cast<uint8_t>(work_palette[i - burst]));
	}

	const DacTransfer t = pc.uploads().back();
	EXPECT_EQ(t.length, unsigned(VGA_DAC_BYTES));
	EXPECT_EQ(t.first_entry, 0u);
	EXPECT_FALSE(t.broken);
	EXPECT_EQ(pc.dac(), as_dac(work_palette));
	// 768 OUTs at 0.75 us end well inside the blanking that follows the retrace.
	EXPECT_LT(t.end_ns, pc.blank_end(t.start_frame));
}

TEST_F(TransferTest, TwoUploadsTakeTwoFrames)
{
	go_to(3, 100);
	set_palette();
	set_palette();
	auto ups = pc.uploads();
	ASSERT_EQ(ups.size(), 2u);
	EXPECT_EQ(ups[0].start_frame, 3u);
	EXPECT_EQ(ups[1].start_frame, 4u);
}

TEST_F(TransferTest, ReadBackReturnsWhatWasSent)
{
	Palette sent;
	fill_test_palette(sent, 2);
	std::memcpy(work_palette, sent, sizeof(sent));
	set_palette();
	std::memset(work_palette, 0x55, sizeof(work_palette));
	get_palette();

	EXPECT_EQ(0, std::memcmp(work_palette, sent, sizeof(sent)));
	const DacTransfer &t = pc.transfers().back();
	EXPECT_EQ(t.direction, Direction::read);
	EXPECT_EQ(t.length, unsigned(VGA_DAC_BYTES));
	EXPECT_FALSE(t.broken);
	EXPECT_EQ(t.start_frame, pc.transfers().front().start_frame + 1);
	EXPECT_GE(t.into_retrace_ns, 0);
}

TEST_F(TransferTest, BlackPaletteClearsBothCopies)
{
	fill_test_palette(work_palette, 3);
	set_palette();
	black_palette();
	EXPECT_EQ(as_dac(work_palette), DacArray{});
	EXPECT_EQ(pc.dac(), DacArray{});
	EXPECT_EQ(pc.uploads().size(), 2u);
}

// An interrupt handler may run between two bytes of a burst: its ports are other
// chips', which leave the DAC's transfer whole. Any VGA or unknown port breaks it.
TEST(SimulatedPc, OnlyAnotherChipsPortsMayComeBetweenDataBytes)
{
	const struct {
		const char *what;
		uint16_t port;
		bool is_write, breaks, stray;
	} cases[] = {
		{ "the PIC's EOI", PIC_COMMAND, true, false, false },
		{ "the keyboard's scan code", KEYBOARD_DATA, false, false, false },
		{ "the input status", VGA_INPUT_STATUS_1, false, true, false },
		{ "an unknown port", 0x80, true, true, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		simpc::Pc pc;
		pc.port_out(VGA_DAC_WRITE_INDEX, 0);
		for (int n = 0; n < VGA_DAC_BYTES; n++) {
			if (n == VGA_DAC_BYTES / 2) {
				if (c.is_write)
					pc.port_out(c.port, PIC_EOI);
				else
					pc.port_in(c.port);
			}
			pc.port_out(VGA_DAC_DATA, static_cast<uint8_t>(n % 64));
		}
		ASSERT_EQ(pc.transfers().size(), 1u);
		EXPECT_EQ(pc.transfers()[0].length, unsigned(VGA_DAC_BYTES));
		EXPECT_EQ(pc.transfers()[0].broken, c.breaks);
		EXPECT_EQ(pc.stray_port_accesses(), c.stray ? 1u : 0u);
	}
}

class FadeTest : public SimTest
{
      protected:
	// The uploads of the fade just run, checked to lie on consecutive frames.
	std::vector<DacTransfer> fade_uploads(size_t first)
	{
		auto ups = pc.uploads();
		std::vector<DacTransfer> fade(ups.begin() + first, ups.end());
		for (size_t k = 1; k < fade.size(); k++)
			EXPECT_EQ(fade[k].start_frame, fade[k - 1].start_frame + 1)
			    << "upload " << k;
		for (const DacTransfer &t : fade)
			EXPECT_FALSE(t.broken);
		return fade;
	}
};

TEST_F(FadeTest, FadeInStepsEveryByteToMinOfStepAndTarget)
{
	struct Case {
		const char *name;
		unsigned seed;       // 0 gives an all-zero target
		bool negative_bytes; // every fifth byte 80h or FFh: below 0, compared signed
	} cases[] = { { "all black target", 0, false },
		      { "mixed target", 5, false },
		      { "another target", 9, false },
		      // Only raised where below its target, never lowered: these stay black.
		      { "bytes past 63", 5, true } };
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Palette target = {};
		if (c.seed)
			fill_test_palette(target, c.seed);
		if (c.negative_bytes)
			for (int i = 0; i < VGA_DAC_BYTES; i += 5)
				target[i] = static_cast<s8>(i % 2 ? 0xFF : 0x80);
		Palette untouched;
		std::memcpy(untouched, target, sizeof(target));
		// Whatever was on screen before, the fade starts from black.
		fill_test_palette(work_palette, 7);
		set_palette();

		size_t first = pc.uploads().size();
		fade_in(&target);
		auto fade = fade_uploads(first);

		ASSERT_EQ(fade.size(), size_t(FADE_IN_UPLOADS));
		EXPECT_EQ(fade.front().start_frame, pc.uploads()[first - 1].start_frame + 1);
		for (unsigned k = 0; k < fade.size(); k++)
			for (int i = 0; i < VGA_DAC_BYTES; i++)
				ASSERT_EQ(fade[k].data[i], std::clamp<int>(target[i], 0, k))
				    << "upload " << k << ", byte " << i;
		for (int i = 0; i < VGA_DAC_BYTES; i++)
			ASSERT_EQ(work_palette[i], std::max<s8>(target[i], 0)) << "byte " << i;
		EXPECT_EQ(0, std::memcmp(untouched, target, sizeof(target)));
	}
}

TEST_F(FadeTest, TargetBytesArriveOnTheirOwnStep)
{
	Palette target = {};
	target[0] = 1;
	target[1] = VGA_DAC_MAX;
	target[2] = 32;
	fade_in(&target);
	auto fade = fade_uploads(0);
	for (unsigned k = 0; k < fade.size(); k++) {
		EXPECT_EQ(fade[k].data[0], k >= 1 ? 1 : 0);
		EXPECT_EQ(fade[k].data[1], std::min(k, unsigned(VGA_DAC_MAX)));
		EXPECT_EQ(fade[k].data[2], std::min(k, 32u));
	}
	ASSERT_EQ(fade.size(), size_t(FADE_IN_UPLOADS));
	EXPECT_EQ(fade[VGA_DAC_MAX - 1].data[1], VGA_DAC_MAX - 1);
	// Steps past the one that reaches full intensity are uploaded all the same.
	for (unsigned k = VGA_DAC_MAX + 1; k < fade.size(); k++)
		EXPECT_EQ(fade[k].data, fade[VGA_DAC_MAX].data) << "upload " << k;
}

TEST_F(FadeTest, FadeOutStartsFromTheDacNotTheLastTarget)
{
	Palette target;
	fill_test_palette(target, 4);
	fade_in(&target);

	// Something else changed the DAC since: the fade must darken that.
	DacArray seeded;
	for (int i = 0; i < VGA_DAC_BYTES; i++)
		seeded[i] = static_cast<uint8_t>(VGA_DAC_MAX - i % (VGA_DAC_MAX + 1));
	pc.set_dac(seeded);

	size_t first_transfer = pc.transfers().size();
	size_t first_upload = pc.uploads().size();
	fade_out();

	const DacTransfer &read = pc.transfers()[first_transfer];
	EXPECT_EQ(read.direction, Direction::read);
	EXPECT_EQ(read.length, unsigned(VGA_DAC_BYTES));
	auto fade = fade_uploads(first_upload);
	ASSERT_EQ(fade.size(), size_t(FADE_OUT_UPLOADS));
	EXPECT_EQ(fade.front().start_frame, read.start_frame + 1);
	for (unsigned k = 0; k < fade.size(); k++)
		for (int i = 0; i < VGA_DAC_BYTES; i++)
			ASSERT_EQ(fade[k].data[i], std::max<int>(seeded[i] - int(k) - 1, 0))
			    << "upload " << k << ", byte " << i;
	EXPECT_EQ(pc.dac(), DacArray{});
	EXPECT_EQ(as_dac(work_palette), DacArray{});
}
