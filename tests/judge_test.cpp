// SPDX-License-Identifier: GPL-3.0-or-later
// The frame judge on made-up runs: good ones in every pixel format and doubling, and the
// faults it exists to catch, each built from a good run by one change.
#include "fade_schedule.h"
#include "frame.h"
#include "frame_stream.h"
#include "judge.h"
#include "picture_block.h"
#include "picture_levels.h"
#include "profiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
namespace fj = judge;

namespace
{

// The block is read on the first call and shared by the tests after that. Sources keep references
// to it, so it has to live as long as the program.
const picture::Block &real_block()
{
	static const picture::Block b = picture::read_block(PICTURE_BLOCK);
	return b;
}

// A small picture whose brightest component is 40: the fade steps from 41 on, in and
// out, cannot be told apart and are not checked.
const picture::Block &small_block()
{
	static const picture::Block b = [] {
		picture::Block s;
		const std::uint8_t colours[][3] = { { 0, 0, 0 },    { 40, 12, 0 }, { 5, 33, 17 },
			                            { 20, 20, 20 }, { 1, 2, 3 },   { 0, 39, 40 } };
		for (int i = 0; i < 6; i++)
			std::memcpy(&s.palette[3 * i], colours[i], 3);
		// The screen becomes 8 by 8 tiles of 40x25 pixels, with the colour moving on by one per
		// tile to the right or down. Pixel (50, 30) is in tile (1, 1) and gets colour 2.
		for (std::size_t p = 0; p < VGA_MODE13_PIXELS; p++) {
			int x = static_cast<int>(p % picture::screen_width),
			    y = static_cast<int>(p / picture::screen_width);
			s.pixels[p] = static_cast<std::uint8_t>((x / 40 + y / 25) % 6);
		}
		return s;
	}();
	return b;
}

// The fade in caps each component at k instead of scaling it: at step 20 a 63 shows as 20, while a
// 12 has been at its full value since step 12.
DacArray in_step(const DacArray &target, int k)
{
	DacArray p;
	for (std::size_t i = 0; i < VGA_DAC_BYTES; i++)
		p[i] = std::min<std::uint8_t>(target[i], k);
	return p;
}

// The fade out subtracts j from each component and stops at 0: at step 30 a 63 shows as 33 and a
// 12 has long been black. The start need not be the picture's own palette, which the cut-short
// fade relies on.
DacArray out_step(const DacArray &start, int j)
{
	DacArray p;
	for (std::size_t i = 0; i < VGA_DAC_BYTES; i++)
		p[i] = static_cast<std::uint8_t>(std::max(start[i] - j, 0));
	return p;
}

// What one frame shows.
struct Shot {
	enum Type { text, picture, torn } type = picture;
	// The braces zero the palette, so a shot with nothing set is a black picture.
	DacArray pal{};   // the picture's palette (upper rows of a torn frame)
	DacArray lower{}; // torn frames: from row `split` down
	// Counted in picture rows before any doubling, so the same shot tears at the same place in
	// every rendering.
	int split = 0;
};

Shot pic(const DacArray &p)
{
	Shot s;
	s.pal = p;
	return s;
}

Shot text_shot()
{
	Shot s;
	s.type = Shot::text;
	return s;
}

constexpr int wait_frames = 10;

// Three frames of text, three black, the fade in, the wait, the read-back frame, the fade out,
// three black, three of text.
// Frame indices: fade in step k at in_at(k), the read-back at readback_at, fade out step j at
// out_at(j).
std::vector<Shot> good_run(const picture::Block &b, int wait = wait_frames)
{
	// The position helpers below repeat this layout as arithmetic, so a change to the length of
	// any section must be made there as well.
	const DacArray &target = b.palette;
	std::vector<Shot> run;
	for (int i = 0; i < 3; i++)
		run.push_back(text_shot());
	for (int i = 0; i < 3; i++)
		run.push_back(pic(DacArray{}));
	for (int k = 1; k <= FADE_STEPS; k++)
		run.push_back(pic(in_step(target, k)));
	// One frame more than the wait, because the read-back frame shows the full palette too. With a
	// wait of 0 that single frame is still there.
	for (int i = 0; i < wait + 1; i++)
		run.push_back(pic(target));
	for (int j = 1; j <= FADE_STEPS; j++)
		run.push_back(pic(out_step(target, j)));
	for (int i = 0; i < 3; i++)
		run.push_back(pic(DacArray{}));
	for (int i = 0; i < 3; i++)
		run.push_back(text_shot());
	return run;
}

// Three text and three black frames take indices 0 to 5, so step 1 is frame 6 and step 13 is frame
// 18. Several expected verdicts below spell such numbers out.
constexpr int in_at(int k)
{
	return 5 + k;
}
// Holds only for a run with the default wait; a test that passes another wait to good_run() must
// work out its own positions.
constexpr int readback_at = in_at(FADE_STEPS) + wait_frames + 1;
constexpr int out_at(int j)
{
	return readback_at + j;
}
// The last fade out step is followed by three black and three text frames, and the final 1 turns
// the last index into a count.
constexpr int run_frames = out_at(FADE_STEPS) + 3 + 3 + 1;

// The good line of good_run() for a picture whose brightest component is `top`: the steps
// past it look like the full picture, in the fade in, and like black, in the fade out.
std::string good_summary(int top)
{
	// With a top of 40, steps 1 to 40 count as the fade in and the later ones join the full
	// frames. The fade out likewise hands its steps past 40 to the black frames that follow.
	const std::string n = std::to_string(top), steps = n + " (" + n + " frames)";
	return "good: " + std::to_string(run_frames) + " frames: other 3, black 3, fade in 1-" +
	       steps + ", full " + std::to_string(FADE_STEPS - top + wait_frames + 1) +
	       ", fade out 1-" + steps + ", black " + std::to_string(FADE_STEPS - top + 3) +
	       ", other 3";
}

// How a recorder shows a 6-bit component.
enum class Format { rgb888, rgb888_shifted, rgba8888, rgb565, rgb555, indexed8 };

struct Render {
	Format format = Format::rgb888;
	// The factors are separate because a recorder may double the rows alone, as in the 320x400
	// cases.
	int sx = 1, sy = 1; // pixel doubling
};

fj::Frame render(const picture::Block &b, const Shot &shot, const Render &r)
{
	fj::Frame f;
	// Text has a size of its own whatever the requested format or doubling. 720 is no whole
	// multiple of 320, so the frame cannot pass for an enlarged picture.
	if (shot.type == Shot::text) {
		// An 80x25 text screen of 9x16 cells with a few lit cells.
		f.width = 720;
		f.height = 400;
		f.rgb.assign(720 * 400 * 3, 0);
		for (int y = 0; y < 400; y++)
			for (int x = 0; x < 720; x++)
				if ((x / 9 + y / 16) % 7 == 0 && x % 9 < 7 && y % 16 < 12)
					std::memset(f.pixel(x, y), 170, 3);
		return f;
	}
	f.width = picture::screen_width * r.sx;
	f.height = picture::screen_height * r.sy;
	// Channel widths are changed only for the 16-bit formats. The judge needs them to know how
	// much precision the values in the frame still have.
	if (r.format == Format::rgb565)
		f.bits = { 5, 6, 5 };
	if (r.format == Format::rgb555)
		f.bits = { 5, 5, 5 };
	f.rgb.resize(static_cast<std::size_t>(f.width) * f.height * 3);
	for (int y = 0; y < f.height; y++) {
		// The screen row is divided by the doubling before it meets the split: with sy = 2 and a
		// split at 60, output rows 0 to 119 use the upper palette and row 120 starts the lower
		// one.
		const DacArray &pal =
		    shot.type == Shot::torn && y / r.sy >= shot.split ? shot.lower : shot.pal;
		for (int x = 0; x < f.width; x++) {
			int i = b.pixels[(y / r.sy) * picture::screen_width + x / r.sx];
			for (int c = 0; c < 3; c++) {
				int v = pal[3 * i + c];
				int full = dac_to_8bit(static_cast<std::uint8_t>(v));
				// Shifting alone takes the brightest value, 63, only to 252, so this form checks
				// that the judge accepts an expansion that never reaches full white.
				int shown = r.format == Format::rgb888_shifted ? v << 2 : full;
				// Values are cut to the channel's width and left there, not widened again: 255 in
				// a 5-bit channel is stored as 31. The 16-bit writers below count on this when
				// they pack the fields.
				f.pixel(x, y)[c] =
				    static_cast<std::uint8_t>(shown >> (8 - f.bits[c]));
			}
		}
	}
	return f;
}

// Renders the shots one at a time, as a recorder would hand them over.
class ShotSource : public fj::FrameSource
{
      public:
	// The block is held by reference and must outlive the source, while the shots are the source's
	// own copy, so a test can go on editing its list.
	ShotSource(const picture::Block &b, std::vector<Shot> shots, Render r)
	    : block_(b), shots_(std::move(shots)), render_(r)
	{
	}
	bool next(fj::Frame &frame) override
	{
		// A source runs once and then keeps answering false. Judging the same shots again takes a
		// new source.
		if (at_ == shots_.size())
			return false;
		frame = render(block_, shots_[at_++], render_);
		return true;
	}

      private:
	const picture::Block &block_;
	std::vector<Shot> shots_;
	Render render_;
	std::size_t at_ = 0;
};

// Whatever an earlier run left is removed first, so a test cannot pass on old files. Each caller
// needs its own name, since a second call with the same one wipes the first directory.
fs::path test_dir(const std::string &name)
{
	fs::path d = fs::path(JUDGE_TEST_DIR) / name;
	fs::remove_all(d);
	fs::create_directories(d);
	return d;
}

// GoogleTest allows only letters, digits and underscores in parameter names, so "v<<2 expansion"
// becomes "v__2_expansion". Names that differ only in punctuation would collide. The cast is
// needed because isalnum is undefined for negative char values.
std::string safe_name(std::string s)
{
	for (char &c : s)
		if (!std::isalnum(static_cast<unsigned char>(c)))
			c = '_';
	return s;
}

fj::StreamFormat stream_format(Format f)
{
	switch (f) {
	case Format::rgba8888:
		return fj::StreamFormat::rgba8888;
	case Format::rgb565:
		return fj::StreamFormat::rgb565;
	case Format::indexed8:
		return fj::StreamFormat::indexed8;
	// The shifted and 5-5-5 formats end up here too, having no stream format of their own. Their
	// cases set through_stream to false and go to the judge directly.
	default:
		return fj::StreamFormat::rgb888;
	}
}

// One frame-stream record of `frame` in `format`; the frame must be 8-bit, or 5-6-5 for rgb565.
void write_stream_record(std::FILE *out, const fj::Frame &frame, fj::StreamFormat format)
{
	std::size_t n = static_cast<std::size_t>(frame.width) * frame.height;
	const std::uint8_t *p = frame.rgb.data();
	if (format == fj::StreamFormat::indexed8) {
		// Colours get palette entries in the order they first appear, so the indices differ from
		// the picture's own. The judge has to recognise the picture by its colours, not by its
		// index values.
		std::map<std::uint32_t, std::uint8_t> index;
		std::vector<std::uint8_t> pixels(n), palette(VGA_DAC_BYTES, 0);
		for (std::size_t i = 0; i < n; i++, p += 3) {
			std::uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
			auto it = index.find(c);
			if (it == index.end()) {
				// A frame with more colours than the palette holds cannot be written as indexed,
				// and the index would wrap in its 8 bits. The check allows the last entry to be
				// filled and fails on the next new colour.
				ASSERT_LT(index.size(), std::size_t(VGA_DAC_ENTRIES));
				std::uint8_t e = static_cast<std::uint8_t>(index.size());
				std::memcpy(&palette[3 * e], p, 3);
				it = index.emplace(c, e).first;
			}
			pixels[i] = it->second;
		}
		fj::write_indexed_record(out, frame.width, frame.height, pixels.data(),
		                         palette.data());
		return;
	}
	fj::write_record_header(out, frame.width, frame.height, format);
	for (std::size_t i = 0; i < n; i++, p += 3) {
		if (format == fj::StreamFormat::rgb888) {
			std::fwrite(p, 1, 3, out);
		} else if (format == fj::StreamFormat::rgba8888) {
			std::uint8_t px[4] = { p[0], p[1], p[2], 255 };
			std::fwrite(px, 1, 4, out);
		} else {
			// The components already have 5, 6 and 5 bits, so they are only shifted into place,
			// and the low byte goes first. Red 1, green 2, blue 3 give 0x0843, written as 43 08.
			unsigned v = p[0] << 11 | p[1] << 5 | p[2];
			std::uint8_t px[2] = { static_cast<std::uint8_t>(v),
				               static_cast<std::uint8_t>(v >> 8) };
			std::fwrite(px, 1, 2, out);
		}
	}
}

void write_stream(const fs::path &path, const picture::Block &b, const std::vector<Shot> &shots,
                  const Render &r)
{
	std::FILE *out = std::fopen(path.c_str(), "wb");
	ASSERT_NE(out, nullptr);
	for (const Shot &s : shots) {
		// Each shot becomes a record with its own size and format, so text and picture frames can
		// follow each other in one file.
		fj::Frame f = render(b, s, r);
		// Text frames have no 5-6-5 form of their own here; keep their record 8-bit.
		fj::StreamFormat sf = stream_format(r.format);
		if (f.bits != std::array<int, 3>{ 5, 6, 5 } && sf == fj::StreamFormat::rgb565)
			sf = fj::StreamFormat::rgb888;
		write_stream_record(out, f, sf);
	}
	std::fclose(out);
}

// Judges shots straight from memory, with no file or reader between, so a failure here comes from
// the judge or the rendering.
fj::Verdict judge_shots(const picture::Block &b, const std::vector<Shot> &shots,
                        const fj::Profile &profile, const fj::Options &options = {}, Render r = {})
{
	ShotSource src(b, shots, r);
	return fj::judge(src, b, profile, options);
}

// The recorders' rows are tuned by their owners; the allowances are tested on this one.
const fj::Profile &loose()
{
	static const fj::Profile p = [] {
		// Starting from the exact profile means only the allowances set below differ, and a test
		// that passes here but fails under "exact" is decided by one of them.
		fj::Profile l = *fj::find_profile("exact");
		l.name = "loose";
		// Up to three frames may be lost or garbled at a mode change, one step may be shown late
		// in a run, and the fade out may start one frame later after the key. The tests go up to
		// each bound and one past it.
		l.mode_change_loss = 3;
		l.lagged_steps = 1;
		l.key_latency = 1;
		return l;
	}();
	return p;
}

// The local profile is answered first because it is not in the table that find_profile() searches.
// An unknown name throws, so a misspelt case fails its test instead of dereferencing a null
// pointer.
const fj::Profile &profile(const char *name)
{
	if (std::string(name) == "loose")
		return loose();
	const fj::Profile *p = fj::find_profile(name);
	if (!p)
		throw std::invalid_argument(name);
	return *p;
}

// --- Good runs --------------------------------------------------------------------------

struct GoodCase {
	const char *name;
	bool small;
	Render render;
	// Needs a format that stream_format() can express, since the file is all the judge then sees.
	bool through_stream; // written as a frame-stream file and read back
	std::string summary; // a part of the good line
};

// GoogleTest finds this by its name and argument type and prints the case by name, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const GoodCase &c, std::ostream *os)
{
	*os << c.name;
}

class GoodRun : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(GoodRun, IsGoodWithTheRangeItChecked)
{
	const GoodCase &c = GetParam();
	const picture::Block &b = c.small ? small_block() : real_block();
	std::vector<Shot> shots = good_run(b);
	fj::Verdict v;
	// Through a file, open_frames() picks the reader and hands the judge a frame source. The
	// direct path skips this and must reach the same verdict.
	if (c.through_stream) {
		fs::path file = test_dir(std::string("good_") + safe_name(c.name)) / "run.frm";
		write_stream(file, b, shots, c.render);
		auto src = fj::open_frames(file.string());
		v = fj::judge(*src, b, profile("exact"), {});
	} else {
		v = judge_shots(b, shots, profile("exact"), {}, c.render);
	}
	EXPECT_TRUE(v.good) << v.line;
	// Checking the summary as well as the verdict catches a judge that calls the run good after
	// checking fewer steps than the picture can show.
	EXPECT_NE(v.line.find(c.summary), std::string::npos) << v.line;
}

// Expects the real picture to have a component at the DAC's maximum, so that each step up to 63
// looks different. A picture with a lower peak would need another figure here.
const std::string real_summary = good_summary(VGA_DAC_MAX);
const std::string small_summary = good_summary(40);

// The cases cross pixel format with no doubling, full doubling and doubled rows only, on both
// pictures. The small one covers a fade whose last steps show no change.
INSTANTIATE_TEST_SUITE_P(
    FormatsAndDoubling, GoodRun,
    ::testing::Values(
        GoodCase{ "rgb888 320x200", false, { Format::rgb888, 1, 1 }, true, real_summary },
        GoodCase{ "rgb888 640x400", false, { Format::rgb888, 2, 2 }, true, real_summary },
        GoodCase{ "rgb888 320x400", false, { Format::rgb888, 1, 2 }, true, real_summary },
        GoodCase{ "rgba8888 640x400", false, { Format::rgba8888, 2, 2 }, true, real_summary },
        GoodCase{ "rgb565 320x200", false, { Format::rgb565, 1, 1 }, true, real_summary },
        GoodCase{ "rgb565 640x400", false, { Format::rgb565, 2, 2 }, true, real_summary },
        GoodCase{ "indexed8 320x200", false, { Format::indexed8, 1, 1 }, true, real_summary },
        GoodCase{ "indexed8 640x400", false, { Format::indexed8, 2, 2 }, true, real_summary },
        GoodCase{ "v<<2 expansion", false, { Format::rgb888_shifted, 1, 1 }, false, real_summary },
        GoodCase{ "rgb555 640x400", false, { Format::rgb555, 2, 2 }, false, real_summary },
        GoodCase{ "small rgb888", true, { Format::rgb888, 1, 1 }, true, small_summary },
        GoodCase{ "small rgb565 640x400", true, { Format::rgb565, 2, 2 }, true, small_summary },
        GoodCase{
            "small indexed8 320x400", true, { Format::indexed8, 1, 2 }, true, small_summary }),
    [](const ::testing::TestParamInfo<GoodCase> &i) { return safe_name(i.param.name); });

// --- Faults -----------------------------------------------------------------------------

struct FaultCase {
	const char *name;
	// Edits a fresh good run in place. Erasing or inserting moves every later frame, so a change
	// with several edits must allow for its earlier ones.
	std::function<void(std::vector<Shot> &)> change;
	const char *profile;
	// The cases use -1 where no key frame is given, and then only the order of the frames is
	// judged.
	long key_frame;
	// Counted from 0 in the changed run, not in the good run it came from.
	long frame;         // the frame the verdict must name
	std::string reason; // a part of the verdict line
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
	*os << c.name;
}

class Fault : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(Fault, IsBadAtTheRightFrame)
{
	const FaultCase &c = GetParam();
	const picture::Block &b = real_block();
	std::vector<Shot> shots = good_run(b);
	c.change(shots);
	fj::Profile p = profile(c.profile);
	fj::Options o;
	o.key_frame = c.key_frame;
	fj::Verdict v = judge_shots(b, shots, p, o);
	EXPECT_FALSE(v.good) << v.line;
	EXPECT_EQ(v.frame, c.frame) << v.line;
	EXPECT_NE(v.line.find(c.reason), std::string::npos) << v.line;
	// rfind with position 0 matches only at the start of the line, so the frame number must stand
	// in its fixed place and not just somewhere in the text.
	EXPECT_EQ(v.line.rfind("bad: frame " + std::to_string(c.frame) + ": ", 0), 0u) << v.line;
}

const DacArray &target()
{
	return real_block().palette;
}

// A key at fade in step 30: step 30 is shown again as the read-back, then the fade out
// runs down from it.
void key_during_fade_in(std::vector<Shot> &s)
{
	DacArray at30 = in_step(target(), 30);
	// Everything from fade in step 31 to the last fade out step goes, leaving step 30 directly
	// before the closing black frames. The new frames are then put in between.
	s.erase(s.begin() + in_at(31), s.begin() + out_at(FADE_STEPS + 1));
	s.insert(s.begin() + in_at(31), pic(at30));
	// The read-back sits at in_at(31), so step j belongs j places after it. Inserting in rising
	// order keeps the black and text frames behind the fade.
	for (int j = 1; j <= FADE_STEPS; j++)
		s.insert(s.begin() + in_at(31) + j, pic(out_step(at30, j)));
}

// In each case the named frame is where the fault first shows, not where the run recovers. Where a
// frame was erased, that is the index its successor moved into.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Fault,
    ::testing::Values(
        FaultCase{ "skipped step", [](auto &s) { s.erase(s.begin() + in_at(13)); }, "exact", -1,
                   in_at(13), "fade in step 13 skipped" },
        FaultCase{ "doubled step", [](auto &s) { s.insert(s.begin() + in_at(13), s[in_at(12)]); },
                   "exact", -1, in_at(13), "fade in step 12 shown twice" },
        FaultCase{ "doubled fade out step",
                   [](auto &s) { s.insert(s.begin() + out_at(31), s[out_at(30)]); }, "exact", -1,
                   out_at(31), "fade out step 30 shown twice" },
        FaultCase{ "torn frame",
                   [](auto &s) {
	                   // Rows 0 to 119 show step 19 and the rest step 20, as when the palette
	                   // changes while the frame is being drawn. It replaces the frame of step 20,
	                   // so the run keeps its length.
	                   Shot t;
	                   t.type = Shot::torn;
	                   t.pal = in_step(target(), 19);
	                   t.lower = in_step(target(), 20);
	                   t.split = 120;
	                   s[in_at(20)] = t;
                   },
                   "exact", -1, in_at(20), "torn: rows 0-" },
        FaultCase{ "wrong step, scaled in proportion",
                   [](auto &s) {
	                   // Scaling gets the brightest component right, 63 * 20 / 63 = 20, but a 30
	                   // becomes 9 where the real step 20 shows 20. A judge that looked only at
	                   // the peak would miss it.
	                   DacArray p = target();
	                   for (auto &v : p)
		                   v = static_cast<std::uint8_t>(v * 20 / 63);
	                   s[in_at(20)] = pic(p);
                   },
                   "exact", -1, in_at(20), "palette that is no fade step" },
        FaultCase{ "wrong step, one component one unit off",
                   [](auto &s) {
	                   DacArray p = out_step(target(), 30);
	                   // Raises the green of palette entry 31 by a single unit, the smallest error
	                   // a DAC component can have, so any tolerance in the comparison would let it
	                   // through.
	                   p[3 * 31 + 1]++; // the top of the grey ramp
	                   s[out_at(30)] = pic(p);
                   },
                   "exact", -1, out_at(30), "palette that is no fade step" },
        FaultCase{
            "reversed fade in",
            [](auto &s) { std::reverse(s.begin() + in_at(1), s.begin() + in_at(FADE_STEPS + 1)); },
            "exact", -1, in_at(1),
            "fade in steps 1-" + std::to_string(VGA_DAC_MAX - 1) + " skipped: the full picture" },
        FaultCase{ "reversed fade out",
                   [](auto &s) {
	                   // The first frame after the read-back is then the last step, already black,
	                   // so the steps before it count as skipped.
	                   std::reverse(s.begin() + out_at(1), s.begin() + out_at(FADE_STEPS + 1));
                   },
                   "exact", -1, out_at(1),
                   "fade out steps 1-" + std::to_string(VGA_DAC_MAX - 1) + " skipped" },
        FaultCase{ "picture drawn before the palette is black",
                   [](auto &s) {
	                   DacArray bios; // a mode-13h-like start palette: nothing like a fade step
	                   // Entry 10, for example, becomes 6, 2, 62, from 70, 130 and 190 modulo 64.
	                   // Neighbouring entries jump about in a way no cap or subtraction of the
	                   // picture's palette can give.
	                   for (int i = 1; i < 256; i++)
		                   for (int c = 0; c < 3; c++)
			                   bios[3 * i + c] =
			                       static_cast<std::uint8_t>((i * (7 + 6 * c)) % 64);
	                   bios[0] = bios[1] = bios[2] = 0;
	                   // Index 3 is directly behind the three text frames, so this is the first
	                   // thing seen in the graphics mode, before any black.
	                   s.insert(s.begin() + 3, pic(bios));
                   },
                   "exact", -1, 3, "palette that is no fade step" },
        FaultCase{
            "fade out from the target: no read-back frame after the key",
            [](auto &s) { s.erase(s.begin() + readback_at); }, "exact", readback_at, readback_at,
            "belongs at frame " + std::to_string(readback_at + 1) + ", after one read-back frame" },
        FaultCase{ "fade out from another palette than the picture's",
                   [](auto &s) {
	                   // Clearing the lowest bit turns 63 into 62 but leaves 20 alone. The first
	                   // fade out frame then shows 61 beside 19, where step 1 needs 62 beside 19
	                   // and step 2 needs 61 beside 18.
	                   DacArray other = target();
	                   for (auto &v : other)
		                   v = static_cast<std::uint8_t>(v & ~1);
	                   for (int j = 1; j <= FADE_STEPS; j++)
		                   s[out_at(j)] = pic(out_step(other, j));
                   },
                   "exact", -1, out_at(1), "palette that is no fade step" },
        FaultCase{ "fade out late after the key", [](auto &) {}, "exact", readback_at - 1,
                   out_at(1), "belongs at frame " + std::to_string(readback_at) },
        FaultCase{ "key during the fade in cuts it short", key_during_fade_in, "exact", -1,
                   in_at(31), "fade in step 30 shown twice" },
        FaultCase{ "cut short, where one late step is allowed", key_during_fade_in, "loose", -1,
                   in_at(32), "no fade step (expected fade in step 32)" },
        FaultCase{ "picture step after the text mode",
                   [](auto &s) { s.push_back(pic(in_step(target(), 10))); }, "exact", -1,
                   run_frames, "the picture again after the fade out: fade in step 10" },
        FaultCase{ "text frame while the picture is shown",
                   [](auto &s) { s[readback_at - 4] = text_shot(); }, "exact", -1, readback_at - 4,
                   "not black and not a fade step" },
        FaultCase{ "recording ends during the fade out", [](auto &s) { s.resize(out_at(41)); },
                   "exact", -1, out_at(40), "the recording ends before fade out step 41" },
        FaultCase{ "no black frame before the fade in",
                   [](auto &s) { s.erase(s.begin() + 3, s.begin() + 6); }, "exact", -1, 3,
                   "fade in step 1 with no black frame before it" },
        FaultCase{ "a step shown late, where nothing is allowed",
                   [](auto &s) { s[in_at(41)] = s[in_at(40)]; }, "exact", -1, in_at(41),
                   "fade in step 40 shown twice" },
        FaultCase{ "two steps shown late, where one is allowed",
                   [](auto &s) {
	                   // One late step in each fade: the first uses up the allowance, so the
	                   // verdict must name the second. This shows that the count runs over the
	                   // whole run and not per fade.
	                   s[in_at(41)] = s[in_at(40)];
	                   s[out_at(21)] = s[out_at(20)];
                   },
                   "loose", -1, out_at(21), "fade out step 20 shown twice" },
        FaultCase{ "more frames lost at the mode change than allowed",
                   [](auto &s) { s.erase(s.begin() + 3, s.begin() + in_at(4)); }, "loose", -1, 3,
                   "fade in step 3 skipped: fade in step 4" },
        FaultCase{ "key later than the allowed latency", [](auto &) {}, "loose", readback_at - 2,
                   out_at(1),
                   "in frames " + std::to_string(readback_at - 1) + "-" +
                       std::to_string(readback_at) }),
    [](const ::testing::TestParamInfo<FaultCase> &i) { return safe_name(i.param.name); });

// --- Allowances that must pass ----------------------------------------------------------

TEST(Allowance, OneStepShownLateIsGoodOnlyWhereTheProfileAllowsIt)
{
	std::vector<Shot> s = good_run(real_block());
	// Step 40 takes the place of step 41 and step 42 comes on time, so the run keeps its length
	// and only one step is never seen.
	s[in_at(41)] = s[in_at(40)];
	fj::Verdict v = judge_shots(real_block(), s, loose());
	EXPECT_TRUE(v.good) << v.line;
	EXPECT_NE(v.line.find("1 step(s) shown late"), std::string::npos) << v.line;
}

TEST(Allowance, FramesLostAtTheModeChangeUpToTheBound)
{
	std::vector<Shot> s = good_run(real_block());
	// Five frames are erased but the verdict says 3, the bound itself: that fits one for the
	// missing black and one for each skipped step. Erasing step 3 as well is the fault case above.
	s.erase(s.begin() + 3, s.begin() + in_at(3)); // the black frames and steps 1-2
	fj::Verdict v = judge_shots(real_block(), s, loose());
	EXPECT_TRUE(v.good) << v.line;
	EXPECT_NE(v.line.find("3 frame(s) lost or garbled at a mode change"), std::string::npos)
	    << v.line;
}

// Shows one frame drawn from stale lines: its lower half repeats rows above, so it is
// neither black nor the picture, as DOSBox 0.74 showed the first frame after a mode change.
class StaleFrame : public ShotSource
{
      public:
	// Renders with the defaults, 320x200 in 24-bit colour, which the fixed offsets in next()
	// depend on. The stale index counts from 0 and must name a picture frame.
	StaleFrame(std::vector<Shot> shots, int stale)
	    : ShotSource(real_block(), std::move(shots), {}), stale_(stale)
	{
	}
	bool next(fj::Frame &f) override
	{
		if (!ShotSource::next(f))
			return false;
		// Rows 50 to 149 are copied onto rows 100 to 199. The two ranges overlap, so memmove is
		// needed where memcpy would be undefined.
		if (n_++ == stale_)
			std::memmove(f.pixel(0, 100), f.pixel(0, 50), 320 * 3 * 100);
		return true;
	}

      private:
	int stale_;
	int n_ = 0;
};

TEST(Allowance, GarbledFrameRightAfterTheModeChange)
{
	// The black frames lost, fade in step 1 garbled: two of the three allowed.
	std::vector<Shot> s = good_run(real_block());
	// With the black frames gone, step 1 moves to index 3, directly behind the text, and that is
	// the frame the recorder garbles.
	s.erase(s.begin() + 3, s.begin() + in_at(1));
	StaleFrame recorder(s, 3);
	fj::Verdict v = fj::judge(recorder, real_block(), loose(), {});
	EXPECT_TRUE(v.good) << v.line;
	EXPECT_NE(v.line.find("2 frame(s) lost or garbled at a mode change"), std::string::npos)
	    << v.line;
	// The first source has been read to its end, so the second verdict needs a new one. The exact
	// profile allows no loss, and the run fails at frame 4, where step 2 is the first step it can
	// recognise.
	StaleFrame exact(s, 3);
	v = fj::judge(exact, real_block(), profile("exact"), {});
	EXPECT_EQ(v.line, "bad: frame 4: fade in began at step 2 (step 1 skipped): fade in step 2");
}

TEST(Allowance, GarbledFrameLaterIsBad)
{
	// The same damage two steps into the fade, at frame 8. The profile's loss allowance is for the
	// mode change alone and must not excuse it.
	StaleFrame src(good_run(real_block()), in_at(3));
	fj::Verdict v = fj::judge(src, real_block(), loose(), {});
	EXPECT_EQ(v.line, "bad: frame 8: not black and not a fade step (expected fade in step 3)");
}

TEST(Allowance, TextModeCutsTheLastBlackStepsShort)
{
	// As DOSBox 0.74 records it: the switch to text mode lands in the last fade out step's
	// frame.
	auto cut_at = [](int j) {
		return "bad: frame " + std::to_string(out_at(j)) +
		       ": not black and not a fade step (expected fade out step " +
		       std::to_string(j) + ")";
	};
	std::vector<Shot> s = good_run(real_block());
	// Takes out the last fade out step and the three black frames, so text follows the step
	// before. The three text frames at the end stay.
	s.erase(s.begin() + out_at(FADE_STEPS), s.end() - 3);
	fj::Verdict v = judge_shots(real_block(), s, loose());
	EXPECT_TRUE(v.good) << v.line;
	v = judge_shots(real_block(), s, profile("exact"));
	EXPECT_EQ(v.line, cut_at(FADE_STEPS));
	// A step that still shows the picture is never cut.
	s = good_run(real_block());
	// At step 62 a component of 63 is still at 1, so the picture has not quite gone. Cutting there
	// must fail even under the loose profile.
	s.erase(s.begin() + out_at(VGA_DAC_MAX - 1), s.end() - 3);
	v = judge_shots(real_block(), s, loose());
	EXPECT_EQ(v.line, cut_at(VGA_DAC_MAX - 1));
}

TEST(Allowance, KeyFrameRightAfterTheWait)
{
	fj::Options o;
	// A key in the read-back frame itself leaves no frame to spare: the fade out has to start in
	// the very next one, as good_run() has it.
	o.key_frame = readback_at;
	fj::Verdict v = judge_shots(real_block(), good_run(real_block()), profile("exact"), o);
	EXPECT_TRUE(v.good) << v.line;
}

TEST(Allowance, KeyDuringTheFadeInWaitsForItsEnd)
{
	fj::Options o;
	// The key comes long before the picture is complete, so the due frame is counted from the end
	// of the fade in, not from the key.
	o.key_frame = in_at(20);
	// The fade in runs to its last step, then one read-back frame, then the fade out.
	fj::Verdict v = judge_shots(real_block(), good_run(real_block(), 0), profile("exact"), o);
	EXPECT_TRUE(v.good) << v.line;
	// A single frame of waiting is now too much, because the key has been pending since step 20.
	v = judge_shots(real_block(), good_run(real_block(), 1), profile("exact"), o);
	EXPECT_FALSE(v.good) << v.line;
	const int out1 = in_at(FADE_STEPS) + 2; // after the read-back frame
	EXPECT_NE(v.line.find("belongs at frame " + std::to_string(out1)), std::string::npos)
	    << v.line;
}

TEST(Allowance, StepsThePictureCannotTellApartAreNotRequired)
{
	// The small picture's brightest component is 40: step 45 looks like the full picture.
	std::vector<Shot> s = good_run(small_block());
	// Step 45 caps nothing in a picture that peaks at 40, so its loss only makes the full stretch
	// one frame shorter.
	s.erase(s.begin() + in_at(45));
	fj::Verdict v = judge_shots(small_block(), s, profile("exact"));
	EXPECT_TRUE(v.good) << v.line;
	// One frame fewer of the full picture than good_summary(40) counts.
	const std::string full = "full " + std::to_string(FADE_STEPS - 40 + wait_frames);
	EXPECT_NE(v.line.find("fade in 1-40 (40 frames), " + full), std::string::npos) << v.line;
	// Step 40 is the last it can tell apart from the full picture.
	s = good_run(small_block());
	// Step 39 still holds the component of 40 at 39, so it looks different and must appear. The
	// frame that moves into its place, index 44, already shows the whole palette.
	s.erase(s.begin() + in_at(39));
	v = judge_shots(small_block(), s, profile("exact"));
	EXPECT_EQ(v.line, "bad: frame 44: fade in step 39 skipped: the full picture");
}

TEST(Classify, FaultsSeenAtTheFramesOwnPrecision)
{
	// RGB565 keeps 6 bits of green, so the grey ramp still tells every step apart.
	std::vector<Shot> s = good_run(real_block());
	s.erase(s.begin() + in_at(13));
	fj::Verdict v =
	    judge_shots(real_block(), s, profile("exact"), {}, { Format::rgb565, 2, 2 });
	EXPECT_EQ(v.line.rfind("bad: frame 18: fade in step 13 skipped", 0), 0u) << v.line;
	// At 5 bits a component steps 12 and 13 look alike; 14 in place of 13 still shows.
	v = judge_shots(real_block(), s, profile("exact"), {}, { Format::rgb555, 1, 1 });
	EXPECT_EQ(v.line.rfind("bad: frame 18: fade in step 13 skipped", 0), 0u) << v.line;
	// A torn frame in a doubled 16-bit recording.
	s = good_run(real_block());
	// The split is given in picture rows, and the verdict reports rows 0-59 and 60-199 in the same
	// units, although the doubled frame has 400 lines.
	Shot t;
	t.type = Shot::torn;
	t.pal = out_step(target(), 40);
	t.lower = out_step(target(), 41);
	t.split = 60;
	s[out_at(41)] = t;
	v = judge_shots(real_block(), s, profile("exact"), {}, { Format::rgb565, 2, 2 });
	EXPECT_EQ(
	    v.line.rfind("bad: frame " + std::to_string(out_at(41)) +
	                     ": torn: rows 0-59 fade out step 40, rows 60-199 fade out step 41",
	                 0),
	    0u)
	    << v.line;
}

TEST(Classify, DoubledFrameWithOneOddPixelIsNotThePicture)
{
	const picture::Block &b = real_block();
	std::vector<Shot> s = good_run(b);
	struct OddPixel : ShotSource {
		using ShotSource::ShotSource;
		bool next(fj::Frame &f) override
		{
			if (!ShotSource::next(f))
				return false;
			// n counts calls from 1 while in_at() counts frames from 0, hence the added 1: frame
			// 35 is the 36th call.
			if (++n == in_at(30) + 1)
				f.pixel(301, 151)[1] ^=
				    0x40; // breaks one 2x2 block of the doubled frame
			return true;
		}
		int n = 0;
	};
	// Doubling matters here: output pixel (301, 151) is one of the four copies of picture pixel
	// (150, 75). The other three still agree, so a judge that sampled one pixel per block could
	// miss the change.
	OddPixel src(b, s, Render{ Format::rgb888, 2, 2 });
	fj::Verdict v = fj::judge(src, b, profile("exact"), {});
	EXPECT_EQ(v.line,
	          "bad: frame 35: not black and not a fade step (expected fade in step 30)");
}

TEST(Allowance, EveryProfileStatesWhy)
{
	// An empty table would let the loop pass without looking at anything.
	ASSERT_FALSE(fj::profiles().empty());
	for (const fj::Profile &p : fj::profiles())
		EXPECT_FALSE(p.why.empty()) << p.name;
}

// --- Evidence and the command line ------------------------------------------------------

TEST(Evidence, BadRunWritesTheFrameAndItsNeighbours)
{
	// The test creates only the parent directory. The "shots" level is left to the judge, and the
	// good run below uses this to tell that nothing was written.
	fs::path dir = test_dir("evidence") / "shots";
	std::vector<Shot> s = good_run(real_block());
	s.erase(s.begin() + in_at(13));
	fj::Options o;
	o.evidence_dir = dir.string();
	fj::Verdict v = judge_shots(real_block(), s, profile("exact"), o);
	ASSERT_FALSE(v.good);
	// The bad frame is 18, so pictures of frames 16 to 20 are expected, named frame-000016.png and
	// so on. The two later ones mean the judge must read on after it has found the fault.
	for (int f = in_at(13) - 2; f <= in_at(13) + 2; f++) {
		char name[32];
		std::snprintf(name, sizeof name, "frame-%06d.png", f);
		fs::path png = dir / name;
		ASSERT_TRUE(fs::exists(png)) << png;
		std::FILE *in = std::fopen(png.c_str(), "rb");
		unsigned char sig[8] = {};
		ASSERT_EQ(std::fread(sig, 1, 8, in), 8u);
		std::fclose(in);
		// The eight bytes every PNG file begins with; the picture's content is not compared.
		EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
	}
	// Five pictures and verdict.txt.
	EXPECT_EQ(v.evidence.size(), 6u);
	std::FILE *in = std::fopen((dir / "verdict.txt").c_str(), "r");
	ASSERT_NE(in, nullptr);
	char line[256] = {};
	ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
	std::fclose(in);
	// The file must open with the very line the judge returned and end it with a newline. The
	// buffer takes 255 characters, so a longer verdict would fail here.
	EXPECT_EQ(std::string(line), v.line + "\n");
}

TEST(Evidence, GoodRunWritesNothing)
{
	fs::path dir = test_dir("evidence_good") / "shots";
	fj::Options o;
	o.evidence_dir = dir.string();
	EXPECT_TRUE(judge_shots(real_block(), good_run(real_block()), profile("exact"), o).good);
	EXPECT_FALSE(fs::exists(dir));
}

struct ToolResult {
	int status;
	std::string out;
};

ToolResult run_tool(const std::string &args)
{
	// Standard error is merged into the output, so a check for a single line also covers messages
	// the tool prints there. The arguments reach the shell unquoted and must hold no spaces or
	// special characters.
	std::string cmd = std::string(SPLASH_JUDGE) + " " + args + " 2>&1";
	std::FILE *p = popen(cmd.c_str(), "r");
	std::string out;
	char buf[512];
	while (std::fgets(buf, sizeof buf, p))
		out += buf;
	int st = pclose(p);
	// A tool ended by a signal gives -1, which matches none of the expected exit codes, so a crash
	// cannot pass for a refusal.
	return { WIFEXITED(st) ? WEXITSTATUS(st) : -1, out };
}

TEST(Tool, ExitCodesAndOneLine)
{
	fs::path d = test_dir("tool");
	const std::string pic = std::string(" --picture ") + PICTURE_BLOCK + " --profile exact ";
	std::vector<Shot> s = good_run(real_block());
	write_stream(d / "good.frm", real_block(), s, { Format::rgb888, 2, 2 });
	ToolResult r = run_tool(pic + (d / "good.frm").string());
	EXPECT_EQ(r.status, 0) << r.out;
	// The whole output is compared, so anything printed beside the verdict fails the test.
	EXPECT_EQ(r.out, std::string(real_summary) + "\n");

	r = run_tool(pic + "--key-frame " + std::to_string(readback_at) + " " +
	             (d / "good.frm").string());
	EXPECT_EQ(r.status, 0) << r.out;

	// The good file is already on disk, so the same list can be reused for the bad run, for which
	// the tool must exit with 1.
	s.erase(s.begin() + in_at(13));
	write_stream(d / "skip.frm", real_block(), s, { Format::rgb888, 1, 1 });
	r = run_tool(pic + (d / "skip.frm").string());
	EXPECT_EQ(r.status, 1) << r.out;
	EXPECT_EQ(r.out, "bad: frame 18: fade in step 13 skipped: fade in step 14\n");
}

TEST(Tool, SeveralInputsAreOneRun)
{
	fs::path d = test_dir("tool_parts");
	std::vector<Shot> s = good_run(real_block());
	// The run is cut at the mode change, as by a recorder that starts a new file there. The
	// closing text frames are left out, so a run that ends on black must be good too.
	std::vector<Shot> text(s.begin(), s.begin() + 3), mode13(s.begin() + 3, s.end() - 3);
	write_stream(d / "a.frm", real_block(), text, {});
	write_stream(d / "b.frm", real_block(), mode13, {});
	ToolResult r = run_tool(std::string("--picture ") + PICTURE_BLOCK + " --profile exact " +
	                        (d / "a.frm").string() + " " + (d / "b.frm").string());
	EXPECT_EQ(r.status, 0) << r.out;
}

// An input it cannot read is refused as a bad run is, exit 1; a profile it does not know is
// a usage error, exit 2.
TEST(Tool, BadInputIsOneLineAndRefused)
{
	fs::path d = test_dir("tool_bad");
	write_stream(d / "good.frm", real_block(), good_run(real_block()), {});
	auto bytes_of = [](const fs::path &p) {
		std::FILE *f = std::fopen(p.c_str(), "rb");
		std::vector<char> b(fs::file_size(p));
		EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
		std::fclose(f);
		return b;
	};
	auto put = [](const fs::path &p, const std::vector<char> &b) {
		std::FILE *f = std::fopen(p.c_str(), "wb");
		std::fwrite(b.data(), 1, b.size(), f);
		std::fclose(f);
	};
	std::vector<char> good = bytes_of(d / "good.frm");
	// Only the last record loses bytes. The reader has to notice this at the end of the run, after
	// the earlier frames have been read whole.
	std::vector<char> cut(good.begin(), good.end() - 100);
	put(d / "cut.frm", cut);
	std::vector<char> fmt = good;
	// Both this byte and the one changed below lie in the first record's header, so these files
	// must be refused before any frame is judged.
	fmt[12] = 9;
	put(d / "format.frm", fmt);
	std::vector<char> huge = good;
	huge[6] = 0x7f;
	put(d / "huge.frm", huge);
	// Serves twice, as an input that is no recording and as a picture that is no picture block.
	put(d / "short.bin", std::vector<char>(1000, 1));

	const std::string pic = std::string("--picture ") + PICTURE_BLOCK;
	struct Case {
		std::string args, says;
		int status;
	} cases[] = {
		{ pic + " --profile exact " + (d / "cut.frm").string(), "truncated frame", 1 },
		{ pic + " --profile exact " + (d / "format.frm").string(),
		  "unknown pixel format 9", 1 },
		{ pic + " --profile exact " + (d / "huge.frm").string(), "out of range", 1 },
		{ pic + " --profile exact " + (d / "missing.frm").string(), "missing.frm", 1 },
		{ pic + " --profile exact " + (d / "short.bin").string(),
		  "neither a frame stream", 1 },
		{ pic + " --profile nosuch " + (d / "good.frm").string(),
		  "unknown profile 'nosuch'", 2 },
		{ "--picture " + (d / "short.bin").string() + " --profile exact " +
		      (d / "good.frm").string(),
		  "not a picture block", 1 },
		{ pic + " --profile exact " + (d / "good.frm").string() + " " +
		      (d / "missing.frm").string(),
		  "missing.frm", 1 },
	};
	for (const Case &c : cases) {
		ToolResult r = run_tool(c.args);
		EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
		EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
		// Exactly one newline: a refusal may be neither silent nor spread over several lines.
		EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
	}
}

// --- Video: an AVI with ZMBV video, as DOSBox's capture writes ----------------------------

struct AviCase {
	const char *name;
	AVPixelFormat format;
	int scale;
	// Only the frame is left out; the later ones keep their time stamps, so the file has a gap and
	// not a shorter run.
	bool drop_step_13; // the writer leaves frame 13 of the fade in out
};

void PrintTo(const AviCase &c, std::ostream *os)
{
	*os << c.name;
}

class Avi : public ::testing::TestWithParam<AviCase>
{
};

// Encodes the shots with libavcodec's ZMBV encoder into an AVI at 70 frames a second.
void write_avi(const fs::path &path, const std::vector<Shot> &shots, const AviCase &c)
{
	// The checks in here return only from this function, so the caller must ask whether one failed
	// before it opens the file.
	const AVCodec *enc = avcodec_find_encoder(AV_CODEC_ID_ZMBV);
	ASSERT_NE(enc, nullptr);
	AVFormatContext *oc = nullptr;
	ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "avi", path.c_str()), 0);
	AVStream *st = avformat_new_stream(oc, nullptr);
	AVCodecContext *ctx = avcodec_alloc_context3(enc);
	ctx->width = picture::screen_width * c.scale;
	ctx->height = picture::screen_height * c.scale;
	ctx->pix_fmt = c.format;
	ctx->time_base = AVRational{ 1, 70 };
	ctx->framerate = AVRational{ 70, 1 };
	ctx->me_range = 1;          // the fades never move a block: keep the search short
	ctx->compression_level = 1; // zlib's fastest
	ASSERT_GE(avcodec_open2(ctx, enc, nullptr), 0);
	// Copied only after the encoder is open, because opening may fill in data that the container's
	// header needs.
	ASSERT_GE(avcodec_parameters_from_context(st->codecpar, ctx), 0);
	st->time_base = ctx->time_base;
	ASSERT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
	ASSERT_GE(avformat_write_header(oc, nullptr), 0);

	AVFrame *fr = av_frame_alloc();
	AVPacket *pkt = av_packet_alloc();
	// Takes out every packet the encoder has ready, perhaps none. Writing the header may have
	// changed the stream's time base, so the stamps are converted from the encoder's units. The
	// write call takes over the packet's data, which leaves pkt free for the next round.
	auto drain = [&]() {
		while (avcodec_receive_packet(ctx, pkt) == 0) {
			av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
			pkt->stream_index = st->index;
			av_interleaved_write_frame(oc, pkt);
		}
	};
	Render r{ Format::rgb888, c.scale, c.scale };
	if (c.format == AV_PIX_FMT_RGB565LE)
		r.format = Format::rgb565;
	if (c.format == AV_PIX_FMT_RGB555LE)
		r.format = Format::rgb555;
	for (std::size_t n = 0; n < shots.size(); n++) {
		if (c.drop_step_13 && n == static_cast<std::size_t>(in_at(13)))
			continue;
		Shot s = shots[n];
		// The text shot's 720x400 does not fit the stream's fixed size, so black stands in for it.
		// That is why the summary below has no other frames and 6 black ones, 3 + 3.
		if (s.type == Shot::text) // one size for the whole video: text as a dark frame
			s = pic(DacArray{});
		fj::Frame f = render(real_block(), s, r);
		// Format and size must be set before the buffer is requested, and again for each frame,
		// since av_frame_unref() resets them.
		fr->format = c.format;
		fr->width = f.width;
		fr->height = f.height;
		ASSERT_GE(av_frame_get_buffer(fr, 0), 0);
		for (int y = 0; y < f.height; y++) {
			// Rows may be padded, so each one is found through linesize and not through the width.
			std::uint8_t *row = fr->data[0] + y * fr->linesize[0];
			for (int x = 0; x < f.width; x++) {
				const std::uint8_t *p = f.pixel(x, y);
				if (c.format == AV_PIX_FMT_BGR0) {
					row[4 * x] = p[2];
					row[4 * x + 1] = p[1];
					row[4 * x + 2] = p[0];
					row[4 * x + 3] = 0;
				} else if (c.format == AV_PIX_FMT_PAL8) {
					// Takes the picture's own indices and ignores the rendered colours. The fade
					// is then carried by the palette alone, as in the real video mode.
					row[x] = real_block()
					             .pixels[(y / c.scale) * picture::screen_width +
					                     x / c.scale];
				} else {
					// Red starts at bit 11 in 5-6-5 and at bit 10 in 5-5-5, where green is one bit
					// narrower. The bytes are stored low first, as the LE formats require.
					unsigned v = c.format == AV_PIX_FMT_RGB565LE
					                 ? p[0] << 11 | p[1] << 5 | p[2]
					                 : p[0] << 10 | p[1] << 5 | p[2];
					row[2 * x] = static_cast<std::uint8_t>(v);
					row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
				}
			}
		}
		if (c.format == AV_PIX_FMT_PAL8) {
			// For paletted frames libavcodec takes the palette from data[1], as 256 words with
			// alpha in the top byte, then red, green and blue.
			std::uint32_t *pal = reinterpret_cast<std::uint32_t *>(fr->data[1]);
			for (int i = 0; i < 256; i++) {
				auto e = [&](int ch) {
					int v = s.pal[3 * i + ch];
					return static_cast<std::uint32_t>(dac_to_8bit(v));
				};
				pal[i] = 0xff000000u | e(0) << 16 | e(1) << 8 | e(2);
			}
		}
		// Uses the index in the full run, so a skipped frame leaves its time slot empty instead of
		// pulling the later ones forward.
		fr->pts = static_cast<std::int64_t>(n);
		ASSERT_GE(avcodec_send_frame(ctx, fr), 0);
		drain();
		av_frame_unref(fr);
	}
	// A null frame tells the encoder that no more are coming, and the second drain collects what
	// it still held. Both must precede the trailer, which completes the file.
	avcodec_send_frame(ctx, nullptr);
	drain();
	av_write_trailer(oc);
	avio_closep(&oc->pb);
	av_packet_free(&pkt);
	av_frame_free(&fr);
	avcodec_free_context(&ctx);
	avformat_free_context(oc);
}

TEST_P(Avi, DecodedAndJudged)
{
	const AviCase &c = GetParam();
	// ZMBV encoding is an optional part of libavcodec, so a build without it skips the case
	// instead of failing it.
	if (!avcodec_find_encoder(AV_CODEC_ID_ZMBV))
		GTEST_SKIP() << "this libavcodec has no ZMBV encoder";
	fs::path file = test_dir(std::string("avi_") + safe_name(c.name)) / "capture.avi";
	write_avi(file, good_run(real_block()), c);
	// A fatal failure inside write_avi() does not stop this function, and the file may then be
	// missing or incomplete.
	if (HasFatalFailure())
		return;
	auto src = fj::open_frames(file.string());
	fj::Verdict v = fj::judge(*src, real_block(), profile("exact"), {});
	if (c.drop_step_13) {
		// The left-out frame is shown as a repeat of the one before, as a player would.
		EXPECT_EQ(v.line, "bad: frame 18: fade in step 12 shown twice");
	} else {
		EXPECT_TRUE(v.good) << v.line;
		const std::string n = std::to_string(VGA_DAC_MAX);
		// ZMBV is lossless, so the decoded run must show each fade in step once, as the rendered
		// shots do. The total still equals run_frames, because turning text into black changes no
		// count.
		EXPECT_NE(v.line.find(std::to_string(run_frames) +
		                      " frames: other 0, black 6, fade in 1-" + n + " (" + n +
		                      " frames)"),
		          std::string::npos)
		    << v.line;
	}
}

// One case for each pixel format write_avi() can fill, with doubling on the 16-bit one, and a last
// one with the gap in its time stamps.
INSTANTIATE_TEST_SUITE_P(
    Zmbv, Avi,
    ::testing::Values(AviCase{ "8-bit palettized", AV_PIX_FMT_PAL8, 1, false },
                      AviCase{ "16-bit doubled", AV_PIX_FMT_RGB565LE, 2, false },
                      AviCase{ "15-bit", AV_PIX_FMT_RGB555LE, 1, false },
                      AviCase{ "32-bit", AV_PIX_FMT_BGR0, 1, false },
                      AviCase{ "8-bit, a frame left out", AV_PIX_FMT_PAL8, 1, true }),
    [](const ::testing::TestParamInfo<AviCase> &i) { return safe_name(i.param.name); });

} // namespace
