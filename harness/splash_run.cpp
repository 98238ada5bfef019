// splash-run: runs SPLASH.EXE (or another real-mode MZ file) on the emulated
// PC and prints what it did; optionally writes a GIF of the run and a PNG of
// the screen as the key was read.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "machine.h"
#include "preview.h"

namespace
{

const char kUsage[] =
    "usage: splash-run [options] [EXE]\n"
    "  --speed 386sx16|486dx2-66|ports  CPU speed (default 386sx16)\n"
    "  --key-frame N      the key is waiting from the start of frame N (default 140)\n"
    "  --key CODE         the character delivered, decimal or 0x hex (default 0x0D)\n"
    "  --function-key SCAN  deliver a function key: 0, then SCAN\n"
    "  --args TEXT        the command tail\n"
    "  --preview-gif FILE an animated GIF of the run, every second frame\n"
    "  --png FILE         a PNG of the screen as the key was read\n"
    "  --ports            list every port access\n"
    "  --budget N         stop after N instructions (default 400000000)\n";

struct Options {
	harness::RunConfig config;
	uint64_t key_frame = 140;
	unsigned key = 0x0D;
	bool function_key = false;
	std::string gif, png, exe = SPLASH_EXE;
	bool list_ports = false;
};

// Exits with 2, the status main also returns for an exception; 1 is kept for a run that stopped
// before the program exited.
[[noreturn]] void usage_error(const std::string &msg)
{
	std::fprintf(stderr, "splash-run: %s\n%s", msg.c_str(), kUsage);
	std::exit(2);
}

// Base 0 lets strtoull take decimal, 0x hex and leading-zero octal, so "010" is 8. errno is
// cleared first because strtoull sets it on overflow but does not reset it on success. A leading
// minus is refused since strtoull would wrap it to a huge unsigned value, and *end catches
// trailing text as in "12x".
uint64_t number(const std::string &opt, const std::string &text, uint64_t max)
{
	char *end = nullptr;
	errno = 0;
	unsigned long long v = std::strtoull(text.c_str(), &end, 0);
	if (text.empty() || text[0] == '-' || *end || errno || v > max)
		usage_error(opt + " needs a number from 0 to " + std::to_string(max) + ", not '" +
		            text + "'");
	return v;
}

Options parse(int argc, char **argv)
{
	Options o;
	bool have_exe = false;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		// Moves i past the value, so the loop does not read it again as an option; a value may
		// therefore begin with a dash.
		auto value = [&]() -> std::string {
			if (i + 1 >= argc)
				usage_error(a + " needs a value");
			return argv[++i];
		};
		if (a == "--speed") {
			std::string v = value();
			auto s = harness::parse_speed(v);
			if (!s)
				usage_error("unknown speed '" + v + "'");
			o.config.speed = *s;
		} else if (a == "--key-frame") {
			o.key_frame = number(a, value(), 10000000);
		} else if (a == "--key") {
			// The limit of 255 keeps main's later cast to uint8_t from losing bits.
			o.key = static_cast<unsigned>(number(a, value(), 255));
		} else if (a == "--function-key") {
			o.key = static_cast<unsigned>(number(a, value(), 255));
			o.function_key = true;
		} else if (a == "--args") {
			o.config.arguments = value();
		} else if (a == "--preview-gif") {
			o.gif = value();
		} else if (a == "--png") {
			o.png = value();
		} else if (a == "--ports") {
			o.list_ports = true;
		} else if (a == "--budget") {
			o.config.step_budget = number(a, value(), ~0ull);
		} else if (a == "-h" || a == "--help") {
			// Acts at once: options after this one are not looked at, and nothing is run.
			std::fputs(kUsage, stdout);
			std::exit(0);
		} else if (!a.empty() && a[0] == '-') {
			usage_error("unknown option " + a);
		} else if (have_exe) {
			// have_exe is needed because o.exe already holds a default and cannot show whether a
			// name was given.
			usage_error("more than one EXE given");
		} else {
			o.exe = a;
			have_exe = true;
		}
	}
	return o;
}

// Takes the Pc as well as the result, since the DAC transfers and the undelivered keys are held
// there; it must be the one the run used.
void print_run(const harness::RunResult &r, const simpc::Pc &pc, const Options &o)
{
	const harness::Layout &l = r.layout;
	std::printf("loaded: PSP %s, CS:IP %s, SS:SP %s, block to %05X\n",
	            harness::hex16(l.psp_segment).c_str(), harness::where(l.cs, l.ip).c_str(),
	            harness::where(l.ss, l.sp).c_str(), l.block_end);
	if (o.list_ports)
		for (const harness::PortRecord &p : r.ports)
			std::printf("%12llu ns  #%-10llu %s  %s %03X %02X\n",
			            static_cast<unsigned long long>(p.ns),
			            static_cast<unsigned long long>(p.instruction),
			            harness::where(p.cs, p.ip).c_str(), p.is_write ? "out" : "in ",
			            p.port, p.value);
	for (const harness::InterruptCall &c : r.interrupts)
		std::printf("%12llu ns  INT %02Xh AX=%04X BX=%04X CX=%04X DX=%04X at %s\n",
		            static_cast<unsigned long long>(c.ns), c.vector, c.ax, c.bx, c.cx, c.dx,
		            harness::where(c.cs, c.ip).c_str());
	unsigned uploads = 0, reads = 0;
	for (const simpc::DacTransfer &t : pc.transfers())
		(t.direction == simpc::Direction::write ? uploads : reads)++;
	std::printf("instructions %llu, time %.3f ms, frames %llu, port accesses %zu\n",
	            static_cast<unsigned long long>(r.instructions), r.end_ns / 1e6,
	            static_cast<unsigned long long>(r.frame_count()), r.ports.size());
	// The temporary string behind c_str() lives until the whole printf call ends. The division
	// drops the remainder, so 1999 ns prints as 1 us.
	std::printf("DAC uploads %u, read-backs %u, key read %s, keys left %zu\n", uploads, reads,
	            r.key_read_ns ? (std::to_string(*r.key_read_ns / 1000) + " us").c_str()
	                          : "never",
	            pc.chars_left());
	// The stored end is exclusive and the printed one inclusive: A0000 to B0000 prints as
	// A0000-AFFFF.
	for (const harness::WriteRange &w : r.outside_writes)
		std::printf("wrote %05X-%05X from %s\n", w.begin, w.end - 1,
		            harness::where(w.cs, w.ip).c_str());
	if (!r.vectors_unchanged)
		std::printf("interrupt vectors changed\n");
	// Reading return_code relies on run_exe having set it whenever the stop is an exit.
	if (r.ok())
		std::printf("exit code %u\n", *r.return_code);
	else
		std::printf("stopped: %s\n", r.error.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	// Outside the try block, as bad options end the process in usage_error rather than by an
	// exception.
	Options o = parse(argc, argv);
	try {
		std::vector<uint8_t> file = harness::read_binary(o.exe);
		simpc::Pc pc;
		// The key has to be scheduled before run_exe starts the machine.
		if (o.function_key)
			pc.schedule_function_key(o.key_frame, static_cast<uint8_t>(o.key));
		else
			pc.schedule_char(o.key_frame, static_cast<uint8_t>(o.key));
		harness::RunResult r = harness::run_exe(pc, file, o.config);
		// Printed before the result is tested, so a run that stopped early still shows what it
		// did; it then returns 1 and writes no images.
		print_run(r, pc, o);
		if (!r.ok())
			return 1;
		// Tested before either image is written, so a missing screen does not leave a GIF behind
		// from a failed command.
		if (!o.png.empty() && r.screen_at_key.empty())
			throw std::runtime_error("no key was read, so there is no screen for " +
			                         o.png);
		if (!o.gif.empty()) {
			// Leaves step at its default of 2, which the text printed below states as a fixed
			// "every 2nd frame".
			harness::GifStats g = harness::write_gif(r, pc.timing(), o.gif);
			std::printf(
			    "%s: %u frames as %u images, %.2f s, every 2nd frame at 2-3/100 s\n",
			    o.gif.c_str(), g.source_frames, g.images, g.centiseconds / 100.0);
		}
		if (!o.png.empty()) {
			harness::write_png(r.screen_at_key, simpc::kScreenWidth,
			                   simpc::kScreenHeight, o.png);
			std::printf("%s: the screen as the key was read\n", o.png.c_str());
		}
	} catch (const std::exception &e) {
		std::fprintf(stderr, "splash-run: %s: %s\n", o.exe.c_str(), e.what());
		return 2;
	}
	return 0;
}
