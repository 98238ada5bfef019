// SPDX-License-Identifier: GPL-3.0-or-later
// splash-emulate: runs SPLASH.EXE (or another real-mode MZ file) on the emulated
// PC and prints what it did; optionally writes a GIF of the run and a PNG of
// the screen as the key was read.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "atomic_file.h"
#include "file_read.h"
#include "hex.h"
#include "installed_exe.h"
#include "machine.h"
#include "pcdefs.h"
#include "png_write.h"
#include "preview.h"
#include "tool_cli.h"

namespace
{

// Collects the command line in one options object, schedules a key press on an emulated PC, runs
// the program there and prints a log of the run. These defaults hold where the user gives no
// option, and CLI11 writes straight into the fields. The key must be scheduled before the run
// starts, and the pictures are made from the run's result afterwards. The log is printed even for
// a run that failed, but such a run gets no pictures.
struct Options {
	harness::RunConfig config;
	uint64_t key_frame = 140;
	unsigned key_line = 0;
	unsigned key = 0x0D;
	std::optional<unsigned> function_key;
	std::string gif, png, exe;
	bool list_ports = false;
};

// The log goes to `out`: standard output, or standard error when a picture goes there.
void print_run(std::FILE *out, const harness::RunResult &r, const simpc::Pc &pc,
               const Options &o)
{
	const harness::Layout &l = r.layout;
	std::fprintf(out, "loaded: PSP %s, CS:IP %s, SS:SP %s, block to %05X\n",
	            common::hex(l.psp_segment).c_str(), common::where(l.cs, l.ip).c_str(),
	            common::where(l.ss, l.sp).c_str(), l.block_end);
	if (o.list_ports)
		for (const harness::PortRecord &p : r.ports)
			std::fprintf(out, "%12llu ns  #%-10llu %s  %s %03X %02X\n",
			            static_cast<unsigned long long>(p.ns),
			            static_cast<unsigned long long>(p.instruction),
			            common::where(p.cs, p.ip).c_str(), p.is_write ? "out" : "in ",
			            p.port, p.value);
	for (const harness::InterruptCall &c : r.interrupts)
		std::fprintf(out, "%12llu ns  INT %02Xh AX=%04X BX=%04X CX=%04X DX=%04X at %s\n",
		            static_cast<unsigned long long>(c.ns), c.vector, c.ax, c.bx, c.cx, c.dx,
		            common::where(c.cs, c.ip).c_str());
	// Splits the palette transfers by direction: writes are uploads, everything else read-backs.
	unsigned uploads = 0, reads = 0;
	for (const simpc::DacTransfer &t : pc.transfers())
		(t.direction == simpc::Direction::write ? uploads : reads)++;
	std::fprintf(out, "instructions %llu, time %.3f ms, frames %llu, port accesses %zu\n",
	            static_cast<unsigned long long>(r.instructions), r.end_ns / 1e6,
	            static_cast<unsigned long long>(r.frame_count()), r.ports.size());
	// The time is cut to whole microseconds, so 1999 ns shows as 1 us. The temporary string behind
	// c_str() lives until the call ends, so the pointer stays good while printing.
	std::fprintf(out, "DAC uploads %u, read-backs %u, key read %s, keys left %zu\n", uploads, reads,
	            r.key_read_ns ? (std::to_string(*r.key_read_ns / 1000) + " us").c_str()
	                          : "never",
	            pc.chars_left());
	// Any vector other than the timer's is counted as a key press, so a further interrupt source
	// would need its own counter here.
	unsigned ticks = 0, keys = 0, in_service = 0;
	for (const harness::IrqRecord &q : r.irqs) {
		(q.vector == INT_TIMER ? ticks : keys)++;
		in_service += q.in_service;
	}
	if (!r.irqs.empty())
		std::fprintf(out, 
		    "hardware interrupts: timer ticks %u, key presses %u, during a service %u\n",
		    ticks, keys, in_service);
	// `end` is one past the last byte written, hence the minus one: a range from 500h to 502h
	// prints as 00500-00501.
	for (const harness::WriteRange &w : r.outside_writes)
		std::fprintf(out, "wrote %05X-%05X from %s\n", w.begin, w.end - 1,
		            common::where(w.cs, w.ip).c_str());
	for (const harness::WriteRange &w : r.image_writes)
		std::fprintf(out, "wrote its own load image at %05X-%05X from %s\n", w.begin, w.end - 1,
		            common::where(w.cs, w.ip).c_str());
	if (!r.vectors_unchanged)
		std::fprintf(out, "interrupt vectors changed\n");
	if (!r.console.empty()) {
		// Spells out carriage returns and line feeds so that the program's text stays on one log
		// line; other characters pass unchanged.
		std::string shown;
		for (char c : r.console)
			shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
		std::fprintf(out, "printed \"%s\"\n", shown.c_str());
	}
	// The exit code is read without a test of its own, so this relies on ok() being true only when
	// there is one.
	if (r.ok())
		std::fprintf(out, "exit code %u\n", *r.return_code);
	else
		std::fprintf(out, "stopped: %s\n", r.error.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	Options o;
	// Set before parsing, so an EXE on the command line replaces it.
	o.exe = default_splash_exe(argv[0]);
	CLI::App app("Runs SPLASH.EXE, or another real-mode MZ file, on the emulated PC.",
	             "splash-emulate");
	app.add_option("EXE", o.exe,
	               "the program (default: SPLASH.EXE in ../share/splash/ beside this program)");
	// The help text takes the default from the configuration, so this line must run before parsing
	// changes it.
	app.add_option("--speed", o.config.speed, "CPU speed (default " + o.config.speed + ")")
	    ->check(CLI::IsMember(harness::all_speed_names()));
	app.add_option("--key-frame", o.key_frame, "the key is waiting from the start of frame N")
	    ->check(CLI::Range(uint64_t(0), uint64_t(10000000)));
	// Lines count from 0, so the last one allowed is one less than the lines in a frame.
	app.add_option("--key-line", o.key_line, "... from the start of scan line N of that frame")
	    ->check(CLI::Range(0u, simpc::Timing().lines_per_frame - 1));
	app.add_option("--key", o.key, "the character delivered (default 0x0D)")
	    ->check(CLI::Range(0u, 255u));
	app.add_option("--function-key", o.function_key, "deliver a function key: 0, then SCAN")
	    ->check(CLI::Range(0u, 255u));
	app.add_option("--args", o.config.arguments, "the command tail");
	app.add_option("--preview-gif", o.gif,
	               "an animated GIF of the run, every second frame (- for standard output)");
	app.add_option("--png", o.png, "a PNG of the screen as the key was read (- for standard output)");
	// Computed from the timing model, so the help follows if the tick changes. The text is copied
	// into the option's description, and the buffer is not needed after that.
	char tick_ms[16];
	std::snprintf(tick_ms, sizeof tick_ms, "%.1f", simpc::Timing().tick_ns / 1e6);
	app.add_option("--tick-at", o.config.tick_at,
	               std::string("a timer tick (IRQ0) at NS ns into the run, the rest every ") +
	                   tick_ms + " ms (default: no timer)")
	    ->check(CLI::Range(uint64_t(0), uint64_t(3600) * 1000000000)); // an hour
	app.add_flag("--ports", o.list_ports, "list every port access");
	app.add_option("--budget", o.config.step_budget, "stop after N instructions");
	std::string cpu = "386";
	app.add_option("--cpu", cpu, "the CPU the program sees (default 386)")
	    ->check(CLI::IsMember(harness::cpu_names()));
	app.footer("With a picture on standard output, the run's lines go to standard error.");
	tool::setup(app);
	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		return tool::parse_failed("splash-emulate", app, argc, argv, e);
	}
	// Needs no test for an empty result as long as every name in cpu_names() can be parsed, and
	// the default "386" too, since IsMember has turned away other words.
	o.config.cpu = *harness::parse_cpu(cpu);
	// Two pictures in one stream could not be told apart, so this is refused before anything runs.
	if (o.gif == standard_stream && o.png == standard_stream) {
		std::fprintf(stderr, "splash-emulate: --preview-gif and --png cannot both be "
		                     "standard output\nRun 'splash-emulate --help' for how it is "
		                     "used.\n");
		return tool::usage;
	}
	// One stream is chosen for all log lines, so none of them can end up inside a picture sent to
	// standard output.
	std::FILE *log = o.gif == standard_stream || o.png == standard_stream ? stderr : stdout;
	// Only the default path gets this message. A path the user gave goes on to read_whole_file(),
	// which reports its own problem.
	if (app.count("EXE") == 0 && access(o.exe.c_str(), F_OK) != 0) {
		std::fprintf(stderr, "splash-emulate: %s\n", no_splash_exe(o.exe).c_str());
		return tool::refused;
	}

	try {
		std::vector<uint8_t> file = read_whole_file(o.exe);
		simpc::Pc pc(harness::speed_model(o.config.speed).timing());
		// A function key replaces the character from --key, even if both are given. The optional
		// keeps scan code 0 apart from no function key at all.
		if (o.function_key)
			pc.schedule_function_key(o.key_frame, static_cast<uint8_t>(*o.function_key),
			                         o.key_line);
		else
			pc.schedule_char(o.key_frame, static_cast<uint8_t>(o.key), o.key_line);
		harness::RunResult r = harness::emulate(pc, file, o.config);
		// Printed before the result is tested, so a run that stopped early still shows how far it
		// came.
		print_run(log, r, pc, o);
		if (!r.ok())
			return tool::finish("splash-emulate", tool::refused);
		// Stands before the GIF is written, so a run in which no key was read fails without
		// leaving one of two requested pictures behind.
		if (!o.png.empty() && r.screen_at_key.empty())
			throw std::runtime_error("no key was read, so there is no screen for " +
			                         o.png);
		if (!o.gif.empty()) {
			harness::GifStats g = harness::write_gif(r, pc.timing(), o.gif);
			// The duration is held in hundredths of a second: 250 prints as 2.50 s.
			std::fprintf(
			    log, "%s: %u frames as %u images, %.2f s, every 2nd frame at 2-3/100 s\n",
			    output_name(o.gif).c_str(), g.source_frames, g.images, g.centiseconds / 100.0);
		}
		if (!o.png.empty()) {
			write_rgb_png(o.png, r.screen_at_key, VGA_MODE13_WIDTH, VGA_MODE13_HEIGHT);
			std::fprintf(log, "%s: the screen as the key was read\n",
			             output_name(o.png).c_str());
		}
	} catch (const harness::LoadError &e) {
		// The program's path is added here because this handler prints it in front of the message;
		// the general handler below prints the message alone. Handlers are tried in order, so the
		// specific one has to stay first.
		std::fprintf(stderr, "splash-emulate: %s: %s\n", o.exe.c_str(), e.what());
		return tool::refused;
	} catch (const std::exception &e) {
		std::fprintf(stderr, "splash-emulate: %s\n", e.what());
		return tool::refused;
	}
	return tool::finish("splash-emulate", tool::done);
}
