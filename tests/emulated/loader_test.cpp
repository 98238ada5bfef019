// SPDX-License-Identifier: GPL-3.0-or-later
// The runner itself, on small hand-assembled programs: loading as DOS does,
// time and instruction counting, the stops, and the command line.

#include <gtest/gtest.h>

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "fade_schedule.h"
#include "file_read.h"
#include "machine.h"
#include "mz_fixture.h"
#include "pcdefs.h"

namespace
{

using harness::LoadError;
using harness::RunResult;
using harness::Stop;
using runtest::kExit;
using runtest::make_mz;
using runtest::Program;
using runtest::put16;
using runtest::with_exit;
using runtest::words_out;

constexpr uint16_t kPsp = 0x1000; // RunConfig's default
// The program is loaded right after its PSP: 1000h + 100h / 10h = 1010h, the segment seen in the
// stop messages below.
constexpr uint16_t kLoad = kPsp + DOS_PSP_BYTES / PARAGRAPH_BYTES;

// Runs on a fresh PC with no key scheduled unless the caller passes its own. That PC is gone on
// return, so tests look at the RunResult.
RunResult run(const std::vector<uint8_t> &file, harness::RunConfig config = {},
              simpc::Pc *pc = nullptr)
{
	simpc::Pc own;
	return harness::emulate(pc ? *pc : own, file, config);
}

// The program reports its own starting state: it sends AX and then DS, ES, SS, SP and CS as words
// to port 80h, and words_out() returns them in that order.
TEST(Loader, StartsLikeDosWithRelocationsApplied)
{
	Program p;
	p.code = with_exit({
	    0xB8, 0x01, 0x00, // mov ax, 1 (relocated)
	    0xBA, 0x80, 0x00, // mov dx, 80h
	    0xEF,             // out dx, ax
	    0x8C, 0xD8, 0xEF, // ds
	    0x8C, 0xC0, 0xEF, // es
	    0x8C, 0xD0, 0xEF, // ss
	    0x89, 0xE0, 0xEF, // sp
	    0x8C, 0xC8, 0xEF, // cs
	});
	// Offset 1 is the immediate of the first MOV. The loader adds the load segment to it, so AX
	// becomes 1 + 1010h = 1011h.
	p.relocations = { { 1, 0 } };
	RunResult r = run(make_mz(p));
	ASSERT_TRUE(r.ok()) << r.error;
	EXPECT_EQ(r.return_code, 0x2A);
	// The code is rounded up to whole paragraphs, and the stack segment starts there.
	uint16_t ss = kLoad + static_cast<uint16_t>((p.code.size() + 15) / 16);
	EXPECT_EQ(words_out(r), (std::vector<uint16_t>{ kLoad + 1, kPsp, kPsp, ss, 0x100, kLoad }));
	EXPECT_EQ(r.layout.image_begin, kLoad * 16u);
	// min_alloc is in paragraphs like the other terms, so the whole sum is scaled to bytes at the
	// end.
	EXPECT_EQ(r.layout.block_end, (kLoad + (p.code.size() + 15) / 16 + p.min_alloc) * 16u);
	EXPECT_TRUE(r.outside_writes.empty());
	EXPECT_TRUE(r.vectors_unchanged);
}

TEST(Loader, PutsTheArgumentsInTheCommandTail)
{
	// rep outsb of PSP:80h..FFh to port 80h, one port access per byte.
	Program p;
	// DS still points at the PSP when the program starts, so SI = 80h reaches the tail without
	// loading a segment register.
	p.code = with_exit({ 0xBA, 0x80, 0x00, 0xBE, 0x80, 0x00, 0xB9, 0x80, 0x00, 0xF3, 0x6E });
	// The longest case is one short of DOS_TAIL_CHARS because the space put before the arguments
	// takes up a character too.
	for (std::string args : { std::string(), std::string("A"), std::string("/fast C:\\PICS"),
	                          std::string(DOS_TAIL_CHARS - 1, 'z') }) {
		SCOPED_TRACE("arguments '" + args + "'");
		harness::RunConfig c;
		c.arguments = args;
		RunResult r = run(make_mz(p), c);
		ASSERT_TRUE(r.ok()) << r.error;
		ASSERT_EQ(r.ports.size(), 0x80u);
		std::string tail = args.empty() ? "" : " " + args;
		// The first byte is the length, which counts the leading space but not the closing
		// carriage return. For "A" the bytes are 2, ' ', 'A', '\r'.
		EXPECT_EQ(r.ports[0].value, tail.size());
		std::string got;
		for (size_t i = 1; i <= tail.size(); i++)
			got += static_cast<char>(r.ports[i].value);
		EXPECT_EQ(got, tail);
		EXPECT_EQ(r.ports[tail.size() + 1].value, '\r');
	}
	harness::RunConfig c;
	// With the leading space this is one character more than the tail holds, so the load must fail
	// rather than cut the text short.
	c.arguments = std::string(DOS_TAIL_CHARS, 'z');
	EXPECT_THROW(run(make_mz(p), c), LoadError);
}

// REP iterations count one each; a REP with a zero count counts once.
TEST(Loader, ChargesEachInstructionAtTheChosenSpeed)
{
	Program p;
	// ES is set to CS so that the stores land in the program's segment, not in the PSP. The last
	// REP has an address-size prefix and works on ECX and EDI, so both are loaded in full, upper
	// halves included.
	p.code = with_exit({
	    0x0E, 0x07,                         // push cs; pop es
	    0xBF, 0x00, 0x01,                   // mov di, 100h
	    0xB9, 0x05, 0x00, 0xF3, 0xAA,       // mov cx, 5; rep stosb
	    0xB9, 0x00, 0x00, 0xF3, 0xAA,       // mov cx, 0; rep stosb
	    0x66, 0xBF, 0x00, 0x02, 0x00, 0x00, // mov edi, 200h
	    0x66, 0xB9, 0x03, 0x00, 0x00, 0x00, // mov ecx, 3
	    0x67, 0xF3, 0xAA,                   // rep stosb, counting in ECX
	    0xBA, 0xDA, 0x03, 0xEC,             // mov dx, 3DAh; in al, dx
	});
	// Terms follow the listing, with REP counts beside their MOVs; the final 2 are the exit code.
	// The sum is 20.
	const uint64_t instructions = 2 + 1 + (1 + 5) + (1 + 1) + 1 + 1 + 3 + 2 + 2;
	struct Case {
		const char *speed;
		// Total time is instructions plus port access. For 20 instructions the 386sx16 gives
		// 20000000 / 3000 + 1000 = 7666 ns, multiplying before the division so truncation happens
		// once, and the 486dx2_66 gives 800 + 1000 = 1800 ns.
		uint64_t ns;
	} cases[] = {
		{ "386sx16", instructions * 1000000 / 3000 + 1000 },
		{ "486dx2_66", instructions * 40 + 1000 },
		{ "ports", 1000 }, // the one IN
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.speed);
		harness::RunConfig c;
		c.speed = k.speed;
		RunResult r = run(make_mz(p), c);
		ASSERT_TRUE(r.ok()) << r.error;
		EXPECT_EQ(r.instructions, instructions);
		EXPECT_EQ(r.end_ns, k.ns);
		ASSERT_EQ(r.ports.size(), 1u);
		// The IN is the 18th of 20 instructions, so the recorded number counts the accessing
		// instruction itself.
		EXPECT_EQ(r.ports[0].instruction, instructions - 2);
	}
}

// The clock-table model: each instruction its clocks from the 386's table, a REP string
// instruction's set-up once, a conditional jump's extra clocks only when taken, and each
// port access the ISA cycle beyond the CPU's own.
TEST(Loader, ChargesEachInstructionItsClocksInTheClockModel)
{
	Program p;
	p.code = with_exit({
	    0x0E, 0x07,       // push cs; pop es: 2 + 7
	    0xBA, 0xC9, 0x03, // mov dx, 3C9h: 2
	    0xBE, 0x00, 0x00, // mov si, 0: 2
	    0xB9, 0x03, 0x00, // mov cx, 3: 2
	    0xF3, 0x6E,       // rep outsb: 5 + 12 * 3, and three ISA cycles
	    0xB9, 0x02, 0x00, // mov cx, 2: 2
	    0x49, 0x75, 0xFD, // dec cx; jnz: 2 + 8 taken, 2 + 3 not
	});                   // mov ax, 4C2Ah; int 21h: 2 + 37
	const uint64_t clocks = 9 + 2 + 2 + 2 + 41 + 2 + 15 + 2 + 37;
	for (const char *speed : { "386sx16_clocks", "386dx33_clocks", "486dx2_66_clocks" }) {
		SCOPED_TRACE(speed);
		const harness::SpeedModel &m = harness::speed_model(speed);
		harness::RunConfig c;
		c.speed = speed;
		simpc::Pc pc(m.timing());
		RunResult r = run(make_mz(p), c, &pc);
		ASSERT_TRUE(r.ok()) << r.error;
		EXPECT_EQ(r.end_ns, clocks * m.ps_per_clock() / 1000 + 3 * m.timing().out_ns);
		ASSERT_EQ(r.ports.size(), 3u);
		// Picoseconds carry from one instruction to the next: a gap may take one ns more.
		EXPECT_NEAR(double(r.ports[1].ns - r.ports[0].ns),
		            double(12 * m.ps_per_clock() / 1000 + m.timing().out_ns), 1.0);
	}
	// 16 MHz and its own bus: 62.5 ns a clock, and 750 ns less two of them for the ISA.
	EXPECT_EQ(harness::speed_model("386sx16_clocks").timing().out_ns, 625u);
	harness::RunConfig c;
	c.speed = "386sx16_clocks";
	EXPECT_THROW(run(make_mz(p), c), std::invalid_argument) << "a PC of the wrong port costs";
}

// SPLASH.EXE's bursts under the clock model on the 386SX-16: REP OUTSB 12 clocks a byte
// and REP INSB 6, each with the ISA cycle's 625 ns beyond the CPU's own.
TEST(Loader, ClockModelCostsSplashsBurstsByTheTable)
{
	const harness::SpeedModel &m = harness::speed_model("386sx16_clocks");
	simpc::Pc pc(m.timing());
	pc.schedule_char(0, '\r');
	harness::RunConfig c;
	c.speed = m.name;
	RunResult r = harness::emulate(pc, read_whole_file(SPLASH_EXE), c);
	ASSERT_TRUE(r.ok()) << r.error;
	ASSERT_EQ(pc.transfers().size(), size_t(RUN_UPLOADS + RUN_READS));
	for (const simpc::DacTransfer &t : pc.transfers()) {
		uint64_t per_byte = t.direction == simpc::Direction::write ? 750 + 625 : 375 + 625;
		EXPECT_EQ(t.end_ns - t.start_ns, (VGA_DAC_BYTES - 1) * per_byte);
	}
}

TEST(Loader, RecordsTheInterruptFlagAtEachPortAccess)
{
	Program p;
	p.code = with_exit({
	    0xBA, 0x80, 0x00, // mov dx, 80h
	    0xEE,             // out dx, al
	    0xFA, 0xEE,       // cli; out dx, al
	    0x31, 0xC9,       // xor cx, cx
	    0xF3, 0x6E,       // rep outsb: no access at all
	    0xB9, 0x02, 0x00, // mov cx, 2
	    0xF3, 0x6E,       // rep outsb
	    0xFB, 0xEC,       // sti; in al, dx
	});
	RunResult r = run(make_mz(p));
	ASSERT_TRUE(r.ok()) << r.error;
	std::vector<bool> enabled;
	for (const harness::PortRecord &a : r.ports)
		enabled.push_back(a.interrupts_enabled);
	// In order: the OUT before CLI, the OUT after it, the two bytes of the second REP OUTSB, and
	// the IN straight after STI. The REP with a zero count adds no entry.
	EXPECT_EQ(enabled, (std::vector<bool>{ true, false, false, false, true }));
}

// The address in a message is that of the instruction that stopped the run, not the one after it:
// in 90 CD 16 the NOP is at 0 and the INT at 1, giving 1010:0001.
TEST(Loader, StopsSayingWhatAndWhere)
{
	struct Case {
		const char *name;
		std::vector<uint8_t> code;
		Stop stop;
		std::string message;
	} cases[] = {
		{ "other interrupt",
		  { 0x90, 0xCD, 0x16 },
		  Stop::unsupported_interrupt,
		  "unsupported INT 16h at 1010:0001" },
		{ "other DOS function",
		  { 0xB4, 0x02, 0xCD, 0x21 },
		  Stop::unsupported_interrupt,
		  "unsupported INT 21h function 02h at 1010:0002" },
		{ "other BIOS function",
		  { 0xB4, 0x0E, 0xCD, 0x10 },
		  Stop::unsupported_interrupt,
		  "unsupported INT 10h function 0Eh at 1010:0002" },
		{ "invalid instruction",
		  { 0x90, 0x90, 0x0F, 0x0B },
		  Stop::invalid_instruction,
		  "invalid instruction at 1010:0002" },
		{ "endless loop",
		  { 0x90, 0xEB, 0xFE },
		  Stop::step_budget,
		  "step budget of 1000 instructions used up at 1010:0001" },
		{ "no key",
		  { 0xB4, 0x07, 0xCD, 0x21 },
		  Stop::no_key,
		  "INT 21h function 07h at 1010:0002 waits for a key" },
		{ "divide by zero",
		  { 0x31, 0xC0, 0xF6, 0xF0 },
		  Stop::cpu_fault,
		  "CPU exception 0 (divide error) at 1010:0002" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Program p;
		p.code = with_exit(k.code);
		harness::RunConfig c;
		// Small enough to end the endless loop quickly: EB FE jumps to itself, so the budget runs
		// out at offset 1. The other cases stop within a few instructions.
		c.step_budget = 1000;
		RunResult r = run(make_mz(p), c);
		EXPECT_EQ(r.stop, k.stop);
		EXPECT_NE(r.error.find(k.message), std::string::npos) << r.error;
		// Exit code follows the bytes of each case, so a return code here would mean the run went
		// past the stop.
		EXPECT_FALSE(r.return_code.has_value());
	}
}

// Memory outside the program includes its own PSP here. The writes are a word at 0000:0084h, a
// byte at PSP:0081h through the initial DS, and a byte at B800:0000h.
TEST(Loader, RecordsWritesOutsideTheProgram)
{
	struct Case {
		const char *name;
		std::vector<uint8_t> code;
		// end is one past the last byte written, so the word at 84h gives 84h to 86h.
		uint32_t begin, end;
		// False for the first case alone: vectors take four bytes each, so 84h is the offset half
		// of vector 21h.
		bool vectors_unchanged;
	} cases[] = {
		{ "an interrupt vector",
		  { 0x31, 0xC0, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x84, 0x00, 0x34, 0x12 },
		  0x84,
		  0x86,
		  false },
		{ "the PSP",
		  { 0xC6, 0x06, 0x81, 0x00, 0x41 },
		  kPsp * 16u + 0x81,
		  kPsp * 16u + 0x82,
		  true },
		{ "text memory",
		  { 0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC6, 0x06, 0x00, 0x00, 0x41 },
		  TEXT_MEMORY_SEGMENT * PARAGRAPH_BYTES,
		  TEXT_MEMORY_SEGMENT * PARAGRAPH_BYTES + 1,
		  true },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Program p;
		p.code = with_exit(k.code);
		RunResult r = run(make_mz(p));
		ASSERT_TRUE(r.ok()) << r.error;
		ASSERT_EQ(r.outside_writes.size(), 1u);
		EXPECT_EQ(r.outside_writes[0].begin, k.begin);
		EXPECT_EQ(r.outside_writes[0].end, k.end);
		EXPECT_EQ(r.outside_writes[0].cs, kLoad);
		EXPECT_EQ(r.vectors_unchanged, k.vectors_unchanged);
	}
}

TEST(Loader, RefusesWhatDosWouldNot)
{
	Program good;
	good.code = kExit;
	// Each case damages one aspect of a well-formed file, with put16() writing MZ header fields by
	// byte offset. The message is checked as well, so a refusal for some other reason fails the
	// test.
	struct Case {
		const char *name;
		std::function<void(std::vector<uint8_t> &)> spoil;
		std::string message;
	} cases[] = {
		{ "too short", [](auto &f) { f.resize(20); }, "too short for an MZ header" },
		{ "no signature", [](auto &f) { f[0] = 'X'; }, "no MZ signature" },
		{ "last page too long", [](auto &f) { put16(f, 2, 600); },
		  "bytes in the last page" },
		{ "no pages", [](auto &f) { put16(f, 4, 0); }, "0 pages" },
		{ "longer than the file", [](auto &f) { put16(f, 4, 2); }, "gives the file" },
		{ "no header", [](auto &f) { put16(f, 8, 0); }, "a header of 0 bytes" },
		{ "relocations past the header",
		  [](auto &f) {
		          // One relocation entry takes four bytes, so a table at 1Eh would run to 22h,
		          // past the end of the header.
		          put16(f, 6, 1);
		          put16(f, 24, 0x1E);
		  },
		  "relocation table" },
		{ "minimum above maximum", [](auto &f) { put16(f, 10, 0x40); },
		  "minimum allocation" },
		{ "entry outside", [](auto &f) { put16(f, 22, 0x100); }, "entry point" },
		{ "stack outside", [](auto &f) { put16(f, 14, 0x100); }, "stack" },
		{ "more than 640 KiB",
		  [](auto &f) {
		          // A000h paragraphs are 640 KiB before the image is added. The maximum at offset
		          // 12 is raised along with the minimum, or the file would be refused for a
		          // minimum above its maximum instead.
		          put16(f, 10, 0xA000);
		          put16(f, 12, 0xA000);
		  },
		  "more than 640 KiB" },
		{ "more than is free",
		  [](auto &f) {
		          // 9800h paragraphs are 608 KiB, which passes the 640 KiB check, but from segment
		          // 1000h up to A000h there are just 9000h paragraphs, or 576 KiB.
		          put16(f, 10, 0x9800);
		          put16(f, 12, 0x9800);
		  },
		  "are free above segment 1000" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		std::vector<uint8_t> f = make_mz(good);
		k.spoil(f);
		try {
			run(f);
			// Reached when run() did not throw, that is, when the damaged file was accepted.
			ADD_FAILURE() << "loaded";
		} catch (const LoadError &e) {
			EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos)
			    << e.what();
		}
	}

	Program reloc;
	reloc.code = kExit;
	// The header fields are left alone here; it is the place to be patched, offset 40h, that lies
	// beyond the short exit code.
	reloc.relocations = { { 0x40, 0 } };
	try {
		run(make_mz(reloc));
		ADD_FAILURE() << "loaded";
	} catch (const LoadError &e) {
		EXPECT_NE(std::string(e.what()).find("relocation 0 at 0000h:0040h"),
		          std::string::npos)
		    << e.what();
	}
}

// splash-emulate: bad input gets a message and a non-zero status, and no output.
struct Cli {
	// The exit status, or -1 if the process did not exit normally, for example when a signal ended
	// it.
	int status;
	std::string output;
};

Cli splash_emulate(const std::string &args)
{
	// Standard error is folded into the pipe, so messages are found whichever stream they were
	// written to. The arguments pass through the shell.
	std::string cmd = std::string(SPLASH_EMULATE) + " " + args + " 2>&1";
	FILE *p = popen(cmd.c_str(), "r");
	Cli c{ -1, "" };
	char buf[4096];
	size_t n;
	// Reads to end of file before pclose(), so the child can finish writing; closing the pipe
	// early could end it with a broken-pipe signal and change its status.
	while ((n = fread(buf, 1, sizeof buf, p)) > 0)
		c.output.append(buf, n);
	int st = pclose(p);
	c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	return c;
}

// A folder of this build's own: the system's temporary folder is shared with every other
// build on the machine running the same tests.
std::string test_files_dir()
{
	std::filesystem::create_directories(TEST_FILES);
	return std::string(TEST_FILES) + "/";
}

bool exists(const std::string &path)
{
	return std::ifstream(path).good();
}

TEST(SplashEmulateCli, RejectsBadInputWithoutWritingAnything)
{
	std::string dir = test_files_dir();
	std::string bad = dir + "not_an_exe.exe";
	std::ofstream(bad) << "this text file is not an executable of any kind";
	std::string gif = dir + "bad.gif", png = dir + "bad.png";
	std::string out = " --preview-gif " + gif + " --png " + png;
	struct Case {
		std::string args;
		int status;
		std::string message;
	} cases[] = {
		{ "--speed warp", 2,
		  "warp not in "
		  "{386sx16,486dx2_66,ports,386dx33,386sx16_clocks,386dx33_clocks,486dx2_66_"
		  "clocks}" },
		{ "--cpu 186", 2, "186 not in {8086,286,386}" },
		{ "--key-frame soon", 2, "--key-frame: Value soon" },
		{ "--key 300", 2, "--key: Value 300 not in range 0 to 255" },
		{ "--key-line 449", 2, "--key-line: Value 449 not in range 0 to 448" },
		{ "--bogus", 2, "--bogus is an unknown option" },
		{ "--args", 2, "--args: 1 required" },
		{ "--png - --preview-gif -", 2, "cannot both be standard output" },
		{ dir + "missing.exe" + out, 1, "cannot open" },
		{ bad + out, 1, "no MZ signature" },
		{ "--budget 1000" + out, 1, "step budget of 1000 instructions used up" },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.args);
		Cli c = splash_emulate(k.args);
		EXPECT_EQ(c.status, k.status);
		EXPECT_NE(c.output.find(k.message), std::string::npos) << c.output;
		EXPECT_FALSE(exists(gif));
		EXPECT_FALSE(exists(png));
	}
}

TEST(SplashEmulateCli, WritesAPreviewGifAndPng)
{
	std::string dir = test_files_dir();
	std::string gif = dir + "run.gif", png = dir + "run.png";
	// Files left by an earlier run are removed first, so they cannot pass for this run's output.
	std::remove(gif.c_str());
	std::remove(png.c_str());
	Cli c = splash_emulate("--speed ports --key-frame 100 --preview-gif " + gif + " --png " +
	                       png + " " + SPLASH_EXE);
	ASSERT_EQ(c.status, 0) << c.output;
	EXPECT_NE(c.output.find("exit code 0"), std::string::npos) << c.output;

	int err = 0;
	GifFileType *g = DGifOpenFileName(gif.c_str(), &err);
	ASSERT_NE(g, nullptr) << GifErrorString(err);
	ASSERT_EQ(DGifSlurp(g), GIF_OK);
	EXPECT_EQ(g->SWidth, VGA_MODE13_WIDTH);
	EXPECT_EQ(g->SHeight, VGA_MODE13_HEIGHT);
	// Every second frame of a fade in and a fade out, and the hold between.
	EXPECT_GT(g->ImageCount, 60);
	unsigned centis = 0;
	for (int i = 0; i < g->ImageCount; i++) {
		GraphicsControlBlock gcb;
		ASSERT_EQ(DGifSavedExtensionToGCB(g, i, &gcb), GIF_OK);
		// GIF delays are whole hundredths of a second. Two frames at mode 13h's 70 Hz or so last
		// about 2.9, so a delay under 2 would mean wrong timing.
		EXPECT_GE(gcb.DelayTime, 2);
		centis += gcb.DelayTime;
	}
	DGifCloseFile(g, &err);
	// Mode 13h from the first frame to the key's, then the read-back and the fade out.
	const double centis_per_frame = simpc::Timing{}.frame_ns() / 1e7;
	// Dividing nanoseconds by 1e7 gives hundredths of a second. The margin of 5 leaves room for
	// delays that are whole numbers while the frame time is not.
	EXPECT_NEAR(centis, (100 + RUN_READS + FADE_OUT_UPLOADS) * centis_per_frame, 5);

	FILE *f = std::fopen(png.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(rd);
	// libpng reports errors by jumping back here with a non-zero value, which fails the test. It
	// must come before the reading calls, which may make that jump.
	ASSERT_FALSE(setjmp(png_jmpbuf(rd)));
	png_init_io(rd, f);
	// Reads as far as the image information, enough for the size; the pixels are not decoded.
	png_read_info(rd, info);
	EXPECT_EQ(png_get_image_width(rd, info), unsigned(VGA_MODE13_WIDTH));
	EXPECT_EQ(png_get_image_height(rd, info), unsigned(VGA_MODE13_HEIGHT));
	png_destroy_read_struct(&rd, &info, nullptr);
	std::fclose(f);
}

} // namespace
