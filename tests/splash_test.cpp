// SPDX-License-Identifier: GPL-3.0-or-later
#include <vector>

#include "pcdefs.h"
#include "picture.h"
#include "sim_fixture.h"

int splash_main(int argc, char **argv, char **envp);

using simpc::DacArray;
using simpc::DacTransfer;
using simpc::Direction;
using simpc::Event;

class SplashTest : public SimTest
{
      protected:
	// Among a run's transfers: the last fade in upload, then the read-back.
	static constexpr size_t last_in = RUN_FADE_OUT_FIRST - 1, read_back_at = RUN_FADE_OUT_FIRST;

	// Runs the program to its exit, entered as the start-up enters it; returns
	// the code it ended with.
	int run()
	{
		char *none[] = { nullptr };
		try {
			splash_main(0, none, none);
		} catch (const simpc::ProcessExit &e) {
			return e.code;
		}
		ADD_FAILURE() << "the program returned instead of ending the process";
		return -1;
	}

	const Event *find(Event::Kind kind, size_t nth = 0)
	{
		for (const Event &e : pc.events())
			if (e.kind == kind && nth-- == 0)
				return &e;
		return nullptr;
	}

	static DacArray picture_palette()
	{
		DacArray d;
		std::memcpy(d.data(), picture_block + VGA_MODE13_PIXELS, d.size());
		return d;
	}
};

TEST_F(SplashTest, RunsItsStepsInOrder)
{
	pc.schedule_char(300, 'x');
	ASSERT_EQ(run(), 0);

	const auto &ev = pc.events();
	ASSERT_EQ(ev.size(), 6u);
	EXPECT_EQ(ev[0].kind, Event::set_mode);
	EXPECT_EQ(ev[0].value, VIDEO_MODE_VGA_320X200);
	EXPECT_EQ(ev[1].kind, Event::video_write);
	EXPECT_EQ(ev[1].value, 0u);
	EXPECT_EQ(ev[1].length, static_cast<uint32_t>(VGA_MODE13_PIXELS));
	EXPECT_EQ(ev[2].kind, Event::key_read);
	EXPECT_EQ(ev[3].kind, Event::set_mode);
	EXPECT_EQ(ev[3].value, VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(ev[4].kind, Event::set_cursor);
	EXPECT_EQ(ev[4].value, static_cast<uint32_t>(CURSOR_SHAPE_HIDDEN));
	EXPECT_EQ(ev[5].kind, Event::exit);

	// Black is in the DAC before a single pixel is drawn.
	const auto &tr = pc.transfers();
	ASSERT_EQ(tr.size(), size_t(RUN_UPLOADS + RUN_READS));
	EXPECT_EQ(tr[0].direction, Direction::write);
	EXPECT_EQ(tr[0].dac_after, DacArray{});
	EXPECT_LT(tr[0].end_ns, ev[1].ns);

	// The fade in ends on the picture's palette, and only then is the key read.
	EXPECT_EQ(tr[last_in].dac_after, picture_palette());
	EXPECT_GT(ev[2].ns, tr[last_in].end_ns);
	EXPECT_EQ(tr[read_back_at].direction, Direction::read);
	EXPECT_GT(tr[read_back_at].start_ns, ev[2].ns);
	DacArray read_back;
	std::copy(tr[read_back_at].data.begin(), tr[read_back_at].data.end(), read_back.begin());
	EXPECT_EQ(read_back, picture_palette());
	EXPECT_EQ(tr.back().dac_after, DacArray{});
	EXPECT_LT(tr.back().end_ns, ev[3].ns);
	for (const DacTransfer &t : tr)
		EXPECT_FALSE(t.broken);
	EXPECT_EQ(pc.stray_port_accesses(), 0u);
}

TEST_F(SplashTest, LeavesTextModeWithNoCursor)
{
	pc.schedule_char(0, ' ');
	ASSERT_EQ(run(), 0);
	EXPECT_EQ(pc.video_mode(), VIDEO_MODE_TEXT_80X25);
	EXPECT_EQ(pc.cursor_shape(), CURSOR_SHAPE_HIDDEN);
}

TEST_F(SplashTest, ShowsThePictureFadedInWhileWaitingForTheKey)
{
	// Stop the run at the key: video memory and DAC as the user sees the faded-in picture.
	try {
		run();
	} catch (const simpc::NoMoreKeys &) {
	}
	EXPECT_EQ(0, std::memcmp(pc.video_memory(), picture_block, VGA_MODE13_PIXELS));
	EXPECT_EQ(pc.dac(), picture_palette());
	EXPECT_EQ(pc.uploads().size(), size_t(RUN_FADE_OUT_FIRST));
}

// Whenever the key arrives, it is read only once the fade in is complete, and at once then.
TEST_F(SplashTest, KeyTimingDoesNotShortenTheFadeIn)
{
	const simpc::Timing vga;
	struct Case {
		const char *name;
		uint64_t key_frame;
		uint8_t ch;
		unsigned line;
	} cases[] = {
		{ "waiting from the start", 0, 'a', 0 },
		{ "pressed mid fade", 20, 'b', 0 },
		{ "Ctrl-C", 10, 0x03, 0 },
		{ "long after the fade", 500, '\r', 0 },
		{ "inside a retrace of the fade in", 20, 'c', vga.retrace_last_line },
		{ "as the retrace before the read-back begins", 500, 'd', vga.retrace_first_line },
		{ "inside the retrace before the read-back", 500, 'e', vga.retrace_last_line },
		{ "just after that retrace", 500, 'f', vga.retrace_last_line + 1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		simpc::Pc fresh;
		pc = fresh;
		std::memset(work_palette, 0, sizeof(work_palette));
		pc.schedule_char(c.key_frame, c.ch, c.line);
		ASSERT_EQ(run(), 0);

		const auto &tr = pc.transfers();
		ASSERT_EQ(tr.size(), size_t(RUN_UPLOADS + RUN_READS));
		const Event *key = find(Event::key_read);
		ASSERT_NE(key, nullptr);
		EXPECT_EQ(key->value, c.ch);
		uint64_t key_at = std::max(pc.line_start(c.key_frame, c.line), tr[last_in].end_ns);
		EXPECT_GE(key->ns, key_at);
		EXPECT_LT(key->ns, key_at + pc.timing().frame_ns() / 100);
		// The read-back waits for the first retrace to begin after the key.
		uint64_t f = pc.frame_at(key->ns);
		EXPECT_EQ(tr[read_back_at].start_frame, key->ns < pc.retrace_start(f) ? f : f + 1);
		EXPECT_LE(tr[read_back_at].into_retrace_ns,
		          static_cast<int64_t>(3 * pc.timing().in_ns))
		    << "the read-back began in the middle of a retrace";
		EXPECT_EQ(pc.chars_left(), 0u);
	}
}

TEST_F(SplashTest, FunctionKeyLeavesItsScanCodeQueued)
{
	pc.schedule_function_key(5, 0x3B); // F1
	ASSERT_EQ(run(), 0);
	EXPECT_EQ(find(Event::key_read)->value, 0u);
	EXPECT_EQ(find(Event::key_read, 1), nullptr);
	ASSERT_EQ(pc.chars_left(), 1u);
	EXPECT_EQ(pc.read_char(), 0x3B);
}
