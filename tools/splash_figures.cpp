// SPDX-License-Identifier: GPL-3.0-or-later
// splash-figures: prints SPLASH.EXE's figures: its size, what it asks DOS for,
// and how its DAC bursts fit the blanking at each CPU speed, from runs on the
// emulated PC.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "fade_schedule.h"
#include "file_read.h"
#include "installed_exe.h"
#include "machine.h"
#include "pcdefs.h"
#include "tool_cli.h"

namespace
{

// Runs the program image on the emulated PC at each speed model and prints what the runs show as
// tables. measure() does one plain run, matches its DAC transfers to the port log through
// burst_of(), then runs twice more with a timer tick placed inside a chosen burst. The spans
// gather the extremes and the formatting helpers turn them into cells, so an empty span shows as a
// dash. main() prints the sizes from the MZ header first, then one column per model. A result
// marked not ok still fills its column; its error follows the tables and makes the tool end as
// refused.
struct Span {
	// Starts with lo above hi, which means empty and is what range() tests. The first add sets
	// both ends: after add(7), min(~0, 7) and max(0, 7) are both 7.
	uint64_t lo = ~0ull, hi = 0;
	void add(uint64_t v)
	{
		lo = std::min(lo, v);
		hi = std::max(hi, v);
	}
};

// The blanking margins need a sign: a burst that ends 5 ns late is -5 here, where the unsigned
// Span would hold a huge number. Empty is again lo above hi.
struct SignedSpan {
	int64_t lo = INT64_MAX, hi = INT64_MIN;
	void add(int64_t v)
	{
		lo = std::min(lo, v);
		hi = std::max(hi, v);
	}
};

// One burst, from the status read that sees the retrace to its last byte.
struct Burst {
	// ns runs from the status read to the start of the last access, while left also counts that
	// access's own duration.
	uint64_t instructions = 0, ns = 0;
	int64_t left = 0; // blanking left after the last byte's access; < 0: past its end
};

// The first access at or after ns.
size_t port_index(const std::vector<harness::PortRecord> &ports, uint64_t ns)
{
	// The binary search needs the log in ascending ns. With records at 100, 200 and 300, ns 200
	// gives index 1, 201 gives 2, and 301 gives 3, the size, so callers check before indexing.
	return std::lower_bound(ports.begin(), ports.end(), ns,
	                        [](const harness::PortRecord &p, uint64_t v) { return p.ns < v; }) -
	       ports.begin();
}

// The burst of transfer t, or nothing for one the port log does not frame.
std::optional<Burst> burst_of(const harness::RunResult &r, const simpc::Pc &pc,
                              const simpc::DacTransfer &t)
{
	const auto &ports = r.ports;
	size_t first = port_index(ports, t.start_ns), last = port_index(ports, t.end_ns);
	// Without an access before the transfer there is no status read to start from, and without one
	// at its end there is no last byte to measure to.
	if (first == 0 || last >= ports.size())
		return std::nullopt;
	// The status read is found by position, as the access right before the transfer's first one.
	const harness::PortRecord &status = ports[first - 1], &end = ports[last];
	// A record's ns is taken as the start of its access, so the cost of that access is added to
	// get the time the byte is through.
	uint64_t done = end.ns + (t.direction == simpc::Direction::write ? pc.timing().out_ns
	                                                                 : pc.timing().in_ns);
	// Both times become signed before the subtraction so that a late burst goes negative: done at
	// 1500 with blanking over at 1400 gives -100. The limit is that of the frame the transfer
	// started in, even if it ends in a later one.
	return Burst{ end.instruction - status.instruction, end.ns - status.ns,
		      int64_t(pc.blank_end(t.start_frame)) - int64_t(done) };
}

// One column of the tables. The spans stay empty when no burst was framed, and the optionals stay
// empty when the run with a tick could not be matched to the plain one.
struct SpeedFigures {
	Span burst_instr, burst_ns; // status read seeing the retrace .. last upload byte
	Span read_ns;               // the same for the read-back
	// Blanking left after the last byte, in ns; negative past its end.
	SignedSpan margin_ns, read_margin_ns;
	// The longest upload and the read-back again, each with one timer tick inside.
	std::optional<Burst> tick_upload, tick_read;
	uint64_t tick_instructions = 0, tick_ports = 0,
	         tick_ns = 0; // one tick, the CPU's entry too
	// The first runs from an upload's last byte to the next upload's first access, waiting
	// included; the second stops at the first port access after that last byte.
	Span step_instr, step_compute_instr;
	uint64_t fade_in_frames = 0, fade_out_frames = 0;
	uint64_t instructions = 0, run_ns = 0;
	bool ok = false;
	std::string error;
};

// The plain run must come first, since its transfer times decide where the ticks go in the two
// later runs. Each run gets its own Pc, because the transfers are read back from it afterwards.
SpeedFigures measure(const std::vector<uint8_t> &exe, const std::string &speed)
{
	SpeedFigures f;
	const simpc::Timing timing = harness::speed_model(speed).timing();
	simpc::Pc pc(timing);
	pc.schedule_char(0, '\r'); // waiting from the start: no hold in the figures
	harness::RunConfig config;
	config.speed = speed;
	harness::RunResult r = harness::emulate(pc, exe, config);
	f.ok = r.ok();
	f.error = r.error;
	f.instructions = r.instructions;
	f.run_ns = r.end_ns;
	const auto &ports = r.ports;
	auto at = [&](uint64_t ns) { return port_index(ports, ns); };

	std::vector<const simpc::DacTransfer *> up;
	size_t longest = 0, read_back = 0;
	uint64_t longest_ns = 0;
	// k counts all transfers, reads and writes alike, so that it can pick out the same transfer in
	// the runs with a tick.
	for (size_t k = 0; k < pc.transfers().size(); k++) {
		const simpc::DacTransfer &t = pc.transfers()[k];
		std::optional<Burst> b = burst_of(r, pc, t);
		// An upload skipped here is also missing from up, so the count check further down reports
		// it.
		if (!b)
			continue;
		if (t.direction == simpc::Direction::write) {
			f.burst_instr.add(b->instructions);
			f.burst_ns.add(b->ns);
			f.margin_ns.add(b->left);
			up.push_back(&t);
			// The strict comparison keeps the earliest of several equally long uploads.
			if (b->ns > longest_ns) {
				longest_ns = b->ns;
				longest = k;
			}
		} else {
			f.read_ns.add(b->ns);
			f.read_margin_ns.add(b->left);
			read_back = k;
		}
	}
	// Each again with a tick in the middle of the burst, and the rest every tick period.
	for (size_t k : { longest, read_back }) {
		const simpc::DacTransfer &t = pc.transfers().at(k);
		simpc::Pc tick_pc(timing);
		tick_pc.schedule_char(0, '\r');
		harness::RunConfig tick_config = config;
		// The midpoint comes from the plain run: a burst from 1000 to 3000 gets its tick at 2000.
		// This relies on the new run keeping the same times until the tick arrives.
		tick_config.tick_at = (t.start_ns + t.end_ns) / 2;
		harness::RunResult tr = harness::emulate(tick_pc, exe, tick_config);
		// With another number of transfers, index k might name a different burst, so the optional
		// is left empty and prints as a dash.
		if (!tr.ok() || tick_pc.transfers().size() != pc.transfers().size())
			continue;
		const simpc::DacTransfer &tt = tick_pc.transfers()[k];
		(k == longest ? f.tick_upload : f.tick_read) = burst_of(tr, tick_pc, tt);
		// Only a timer interrupt inside this burst counts. The read-back's run comes second, so
		// its tick figures replace those of the upload's run.
		for (const harness::IrqRecord &q : tr.irqs)
			if (q.vector == INT_TIMER && q.ns > tt.start_ns && q.ns < tt.end_ns) {
				f.tick_instructions = q.instructions;
				f.tick_ports = q.port_accesses;
				f.tick_ns = q.end_ns - q.ns;
			}
	}
	// A run that already failed keeps its own error. The indexing by schedule constants below
	// needs exactly this many uploads.
	if (f.ok && up.size() != RUN_UPLOADS) {
		f.ok = false;
		f.error = std::to_string(up.size()) + " uploads where the fade schedule makes " +
		          std::to_string(RUN_UPLOADS);
	}
	if (f.ok) {
		for (size_t k = 1; k < up.size(); k++) {
			if (k == RUN_FADE_IN_FIRST || k == RUN_FADE_OUT_FIRST)
				continue; // the picture copy, or the key and the read-back, come
				          // between
			size_t prev_end = at(up[k - 1]->end_ns), next_first = at(up[k]->start_ns);
			f.step_instr.add(ports[next_first].instruction -
			                 ports[prev_end].instruction);
			// The next index write: the first access after the previous burst.
			f.step_compute_instr.add(ports[prev_end + 1].instruction -
			                         ports[prev_end].instruction);
		}
		constexpr size_t in_last = RUN_FADE_OUT_FIRST - 1, out_last = RUN_UPLOADS - 1;
		// Both end frames count, hence the + 1: a first upload in frame 10 and a last one in frame
		// 41 make 32 frames.
		f.fade_in_frames =
		    up[in_last]->start_frame - up[RUN_FADE_IN_FIRST]->start_frame + 1;
		f.fade_out_frames =
		    up[out_last]->start_frame - up[RUN_FADE_OUT_FIRST]->start_frame + 1;
	}
	return f;
}

std::string range(const Span &s, double scale = 1, int decimals = 0)
{
	if (s.lo > s.hi)
		return "-";
	char lo[32], hi[32];
	std::snprintf(lo, sizeof lo, "%.*f", decimals, s.lo / scale);
	std::snprintf(hi, sizeof hi, "%.*f", decimals, s.hi / scale);
	// The ends are compared as printed, after rounding. With scale 1000 and one decimal, 12310 and
	// 12340 give just "12.3", while 12340 and 12360 give "12.3-12.4".
	return std::string(lo) == hi ? lo : std::string(lo) + "-" + hi;
}

// Microseconds, negative when the burst ran past the end of blanking.
std::string signed_us(int64_t ns)
{
	char s[32];
	std::snprintf(s, sizeof s, "%.1f", ns / 1000.0);
	return s;
}

// Microseconds from lo to hi, negative past the end of blanking.
std::string signed_range(const SignedSpan &s)
{
	if (s.lo > s.hi)
		return "-";
	std::string lo = signed_us(s.lo), hi = signed_us(s.hi);
	// The word "to" keeps negative ends readable, as in "-1.5 to 2.0".
	return lo == hi ? lo : lo + " to " + hi;
}

} // namespace

int main(int argc, char **argv)
{
	// Set before parsing, so the default stays unless the command line names a program.
	std::string exe_path = default_splash_exe(argv[0]);
	CLI::App app("Prints SPLASH.EXE's size, memory and timing figures, measured on the "
	             "emulated PC.",
	             "splash-figures");
	app.add_option("EXE", exe_path,
	               "the program (default: SPLASH.EXE in ../share/splash/ beside this program)");
	tool::setup(app);
	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		return tool::parse_failed("splash-figures", app, argc, argv, e);
	}
	// Only the default path is probed here, for a message of its own; a path the user named goes
	// straight to the read below.
	if (app.count("EXE") == 0 && access(exe_path.c_str(), F_OK) != 0) {
		std::fprintf(stderr, "splash-figures: %s\n", no_splash_exe(exe_path).c_str());
		return tool::refused;
	}
	try {
		std::vector<uint8_t> exe = read_whole_file(exe_path);
		harness::MzFile mz = harness::parse_mz(exe);
		const harness::MzHeader &h = mz.header;
		simpc::Pc timing_pc;
		const simpc::Timing &tm = timing_pc.timing();

		// The picture's segment comes first in the load module, the program's after it.
		size_t header = h.header_paras * PARAGRAPH_BYTES, picture = h.cs * PARAGRAPH_BYTES;
		// Everything but the picture, header included. For 70000 bytes with a picture of 64768,
		// rest is 5232; a header of 512 then leaves 4720 for the program.
		size_t rest = exe.size() - picture;
		std::printf("SPLASH.EXE figures\n\n");
		std::printf("%-52s %8zu bytes\n", "SPLASH.EXE", exe.size());
		std::printf("%-52s %8zu bytes\n", "  picture block (pixels and palette)", picture);
		std::printf("%-52s %8zu bytes (header %zu, program %zu)\n", "  not picture", rest,
		            header, rest - header);
		std::printf("%-52s %8zu bytes\n", "memory asked of DOS: load module",
		            mz.load_module.size());
		std::printf("%-52s %8u bytes (%u paragraphs, max %u)\n", "  plus bss and stack",
		            h.min_alloc * PARAGRAPH_BYTES, h.min_alloc, h.max_alloc);
		const std::string in_all =
		    "  in all, with the " + std::to_string(DOS_PSP_BYTES) + "-byte PSP";
		std::printf("%-52s %8u bytes\n", in_all.c_str(),
		            DOS_PSP_BYTES + (mz.load_paras() + h.min_alloc) * PARAGRAPH_BYTES);

		uint64_t blank_left = tm.line_ns * (tm.blank_last_line + 1 - tm.retrace_first_line);
		std::printf(
		    "\nVGA: %u lines of %.3f us (%.2f Hz); retrace lines %u-%u, blanking to line "
		    "%u\n",
		    tm.lines_per_frame, tm.line_ns / 1000.0, 1e9 / tm.frame_ns(),
		    tm.retrace_first_line, tm.retrace_last_line, tm.blank_last_line);
		std::printf("Blanking left after the retrace starts: %.1f us\n",
		            blank_left / 1000.0);

		std::vector<SpeedFigures> figs;
		std::vector<const harness::SpeedModel *> models;
		for (const harness::SpeedModel &m : harness::figure_models()) {
			// models and figs share one index. The pointers are used long after this loop, so the
			// models must outlive it.
			models.push_back(&m);
			figs.push_back(measure(exe, m.name));
		}
		const struct {
			const char *title;
			bool clocked;
		} tables[] = {
			{ "One cost for every instruction, each REP iteration one; IN and OUT "
			  "their ISA "
			  "time",
			  false },
			{ "Each instruction's clocks from the 386's table; each I/O access the ISA "
			  "8-bit cycle beyond the CPU's own",
			  true },
		};
		for (const auto &table : tables) {
			std::vector<size_t> cols;
			for (size_t i = 0; i < models.size(); i++)
				if (models[i]->clocked() == table.clocked)
					cols.push_back(i);
			std::printf("\n%s\n\n%-52s", table.title, "");
			for (size_t i : cols)
				std::printf(" %16s", models[i]->name);
			// Prints one line, calling cell once per column of this table; cell must return a
			// std::string.
			auto row = [&](const char *name, auto cell) {
				std::printf("\n%-52s", name);
				for (size_t i : cols)
					std::printf(" %16s", cell(*models[i], figs[i]).c_str());
			};
			auto us = [](uint64_t ns) {
				char s[32];
				std::snprintf(s, sizeof s, "%.3f", ns / 1000.0);
				return std::string(s);
			};
			if (table.clocked) {
				row("clock, MHz (bus, MHz)", [](auto &m, auto &) {
					return std::to_string(m.clock_khz / 1000) + " (" +
					       std::to_string(m.bus_khz / 1000) + ")";
				});
				row("I/O access beyond the CPU's clocks, us",
				    [&](auto &m, auto &) { return us(m.timing().in_ns); });
			} else {
				row("instructions per ms", [](auto &m, auto &) {
					return m.instructions_per_ms
					           ? std::to_string(m.instructions_per_ms)
					           : std::string("free");
				});
				row("IN, us",
				    [&](auto &m, auto &) { return us(m.timing().in_ns); });
				row("OUT, us",
				    [&](auto &m, auto &) { return us(m.timing().out_ns); });
			}
			row("upload: status read seeing retrace -> last byte",
			    [](auto &, auto &) { return std::string(); });
			row("  instructions", [](auto &, auto &f) { return range(f.burst_instr); });
			row("  time, us",
			    [](auto &, auto &f) { return range(f.burst_ns, 1000, 1); });
			row("  blanking left after the last byte, us",
			    [](auto &, auto &f) { return signed_range(f.margin_ns); });
			row("read-back: status read -> last byte, us",
			    [](auto &, auto &f) { return range(f.read_ns, 1000, 1); });
			row("  blanking left after the last byte, us",
			    [](auto &, auto &f) { return signed_range(f.read_margin_ns); });
			row("timer tick (IRQ0): INT 08h and 1Ch, instructions",
			    [](auto &, auto &f) { return std::to_string(f.tick_instructions); });
			row("  port accesses (the EOI)",
			    [](auto &, auto &f) { return std::to_string(f.tick_ports); });
			row("  time, us", [](auto &, auto &f) {
				// A span with equal ends makes range() print a single number.
				return range(Span{ f.tick_ns, f.tick_ns }, 1000, 1);
			});
			row("longest upload with one tick inside, time, us", [](auto &, auto &f) {
				return f.tick_upload
				           ? range(Span{ f.tick_upload->ns, f.tick_upload->ns },
				                   1000, 1)
				           : std::string("-");
			});
			row("  blanking left after the last byte, us", [](auto &, auto &f) {
				return f.tick_upload ? signed_us(f.tick_upload->left)
				                     : std::string("-");
			});
			row("read-back with one tick inside, time, us", [](auto &, auto &f) {
				return f.tick_read ? range(Span{ f.tick_read->ns, f.tick_read->ns },
				                           1000, 1)
				                   : std::string("-");
			});
			row("  blanking left after the last byte, us", [](auto &, auto &f) {
				return f.tick_read ? signed_us(f.tick_read->left)
				                   : std::string("-");
			});
			row("instructions per fade step (upload to upload)",
			    [](auto &, auto &f) { return range(f.step_instr); });
			row("  of which the step's own work",
			    [](auto &, auto &f) { return range(f.step_compute_instr); });
			const std::string in_row = "frames per fade in (blackout + " +
			                           std::to_string(FADE_STEPS) + " steps)";
			row(in_row.c_str(),
			    [](auto &, auto &f) { return std::to_string(f.fade_in_frames); });
			row("frames per fade out (after the read-back)",
			    [](auto &, auto &f) { return std::to_string(f.fade_out_frames); });
			row("whole run, key waiting: instructions",
			    [](auto &, auto &f) { return std::to_string(f.instructions); });
			row("whole run, key waiting: time, ms", [](auto &, auto &f) {
				return range(Span{ f.run_ns, f.run_ns }, 1e6, 1);
			});
			std::printf("\n");
		}
		// Errors wait until the tables are out and go to stderr, so the figures of the other
		// models are not lost.
		bool all_ok = true;
		for (size_t i = 0; i < figs.size(); i++)
			if (!figs[i].ok) {
				std::fprintf(stderr, "splash-figures: %s run: %s\n",
				             models[i]->name, figs[i].error.c_str());
				all_ok = false;
			}
		if (!all_ok)
			return tool::finish("splash-figures", tool::refused);
	} catch (const harness::LoadError &e) {
		// Caught apart from the general handler so that the message can name the file.
		std::fprintf(stderr, "splash-figures: %s: %s\n", exe_path.c_str(), e.what());
		return tool::refused;
	} catch (const std::exception &e) {
		std::fprintf(stderr, "splash-figures: %s\n", e.what());
		return tool::refused;
	}
	return tool::finish("splash-figures", tool::done);
}
