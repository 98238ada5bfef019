// Imports each picture given with picblock and with pngquant --posterize 2, from the same
// fitted 320x200 input, and prints the PSNR of what the DAC shows and both tools' times.
#include "picture_fit.h"
#include "picture_quantize.h"
#include "picture_screen.h"
#include "png_write.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <vips/vips.h>

namespace fs = std::filesystem;

namespace
{

std::string shell_word(const std::string &s)
{
	return "'" + s + "'";
}

// The median wall time of `runs` runs of a shell command, in ms; negative if one failed.
double median_ms(const std::string &command, int runs)
{
	std::vector<double> times;
	for (int i = 0; i < runs; i++) {
		auto start = std::chrono::steady_clock::now();
		if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
			return -1;
		times.push_back(std::chrono::duration<double, std::milli>(
		                    std::chrono::steady_clock::now() - start)
		                    .count());
	}
	std::sort(times.begin(), times.end());
	return times[times.size() / 2];
}

// One run of `args` with its output to /dev/null: wall ms and peak memory in MB, or false.
bool measure(const std::vector<std::string> &args, double &ms, double &mb)
{
	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		if (!freopen("/dev/null", "w", stdout))
			_exit(127);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	struct rusage usage;
	if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
	    WEXITSTATUS(status) != 0)
		return false;
	ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
	         .count();
	mb = usage.ru_maxrss / 1024.0;
	return true;
}

// A camera's JPEG of `w` x `h` made from `from`, enlarged as it is written, never held whole.
bool camera_jpeg(const std::string &from, const fs::path &to, int w, int h)
{
	if (fs::exists(to))
		return true;
	VipsImage *in = vips_image_new_from_file(from.c_str(), nullptr), *big = nullptr;
	if (!in)
		return false;
	bool ok = vips_resize(in, &big, double(w) / vips_image_get_width(in), "vscale",
	                      double(h) / vips_image_get_height(in), nullptr) == 0 &&
	          vips_jpegsave(big, (to.string() + ".part").c_str(), "Q", 92, nullptr) == 0;
	g_object_unref(in);
	if (big)
		g_object_unref(big);
	if (ok)
		fs::rename(to.string() + ".part", to);
	return ok;
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app("Side by side figures of picblock import and pngquant --posterize 2.",
	             "import_figures");
	std::string picblock, pngquant = "pngquant", work;
	std::vector<std::string> pictures;
	int runs = 5;
	app.add_option("--picblock", picblock, "picblock to run")->required();
	app.add_option("--pngquant", pngquant, "pngquant to run");
	app.add_option("--work", work, "folder for the fitted inputs and outputs")->required();
	app.add_option("--runs", runs, "runs per tool and picture; the median time is shown");
	app.add_option("PICTURES", pictures, "pictures to import")->required();
	CLI11_PARSE(app, argc, argv);

	fs::create_directories(work);
	std::printf(
	    "Import figures: the same fitted 320x200 input to each tool, median of %d runs;\n"
	    "PSNR of what the DAC shows against it; given ms: picblock from the picture "
	    "as given\n\n",
	    runs);
	std::printf("%-32s %-15s %11s %11s %9s %9s %6s %10s\n", "picture", "given", "picblock dB",
	            "pngquant dB", "pb ms", "pq ms", "ratio", "given ms");
	int worse = 0, slower = 0;
	for (const std::string &path : pictures) {
		// Named with its folder, since several packages' pictures share a file name.
		fs::path given_path(path);
		std::string name = given_path.parent_path().filename().string() + "/" +
		                   given_path.filename().string();
		std::string file = given_path.parent_path().filename().string() + "_" +
		                   given_path.filename().string();
		fs::path fitted = fs::path(work) / (file + ".png");
		fs::path block = fs::path(work) / (file + ".bin");
		fs::path quant = fs::path(work) / (file + ".pngquant.png");
		picture::Fitted f;
		try {
			InputFile in(path);
			picture::Header header = picture::read_header(
			    [&](std::uint64_t at, std::size_t n) { return in.read_at(at, n); });
			f = picture::fit_picture(path, in, header, picture::Fit::contain, 0);
			write_rgb_png(fitted.string(), f.rgb, picture::width, picture::height);
		} catch (const std::exception &e) {
			std::fprintf(stderr, "import_figures: %s\n", e.what());
			return 1;
		}

		double pb_ms =
		    median_ms(shell_word(picblock) + " import " + shell_word(fitted.string()) +
		                  " " + shell_word(block.string()),
		              runs);
		double pq_ms =
		    median_ms(shell_word(pngquant) + " --posterize 2 --force --output " +
		                  shell_word(quant.string()) + " " + shell_word(fitted.string()),
		              runs);
		// And the whole import from the picture as given, fitting included.
		double full_ms = median_ms(shell_word(picblock) + " import " + shell_word(path) +
		                               " " + shell_word(block.string() + ".full"),
		                           runs);
		if (pb_ms < 0 || pq_ms < 0 || full_ms < 0) {
			std::fprintf(stderr, "import_figures: %s: a tool failed on it\n",
			             name.c_str());
			return 1;
		}
		double pb_db = picture::shown_psnr(picture::read_block(block), f.rgb);
		// pngquant's palette through the same rounding to the DAC's 6 bits.
		picture::Block qblock;
		std::vector<std::uint8_t> qrgb;
		if (picture::read_screen_png(read_whole_file(quant.string()), qblock, qrgb) !=
		    picture::ScreenPng::indexed) {
			std::fprintf(stderr, "import_figures: %s: cannot read pngquant's output\n",
			             name.c_str());
			return 1;
		}
		double pq_db = picture::shown_psnr(qblock, f.rgb);
		std::string given =
		    f.format + " " + std::to_string(f.width) + "x" + std::to_string(f.height);
		std::printf("%-32s %-15s %11.2f %11.2f %9.1f %9.1f %6.2f %10.1f\n", name.c_str(),
		            given.c_str(), pb_db, pq_db, pb_ms, pq_ms, pb_ms / pq_ms, full_ms);
		worse += pb_db < pq_db;
		slower += pb_ms > 2 * pq_ms;
	}
	std::printf("\npictures where picblock's PSNR is below pngquant's: %d; where it takes more "
	            "than twice as long: %d\n",
	            worse, slower);

	// Camera sizes: a phone's 12 MP and 200 MP JPEGs, made from the first picture.
	if (VIPS_INIT(argv[0]) != 0)
		return 1;
	std::printf("\nCamera JPEGs made from %s, picblock import, median of %d runs:\n\n",
	            pictures[0].c_str(), runs);
	std::printf("%-12s %-13s %9s %10s %10s\n", "camera", "size", "file MB", "ms", "peak MB");
	const struct {
		const char *name;
		int w, h;
	} cameras[] = { { "12 MP", 4032, 3024 }, { "200 MP", 16320, 12240 } };
	for (const auto &c : cameras) {
		fs::path jpeg = fs::path(work) / ("camera_" + std::to_string(c.w) + "x" +
		                                  std::to_string(c.h) + ".jpg");
		if (!camera_jpeg(pictures[0], jpeg, c.w, c.h)) {
			std::fprintf(stderr, "import_figures: cannot make %s: %s\n", jpeg.c_str(),
			             vips_error_buffer());
			return 1;
		}
		std::vector<double> times;
		double peak = 0;
		for (int i = 0; i < runs; i++) {
			double ms = 0, mb = 0;
			if (!measure({ picblock, "import", jpeg.string(), jpeg.string() + ".bin" },
			             ms, mb)) {
				std::fprintf(stderr, "import_figures: picblock failed on %s\n",
				             jpeg.c_str());
				return 1;
			}
			times.push_back(ms);
			peak = std::max(peak, mb);
		}
		std::sort(times.begin(), times.end());
		std::printf("%-12s %-13s %9.1f %10.1f %10.1f\n", c.name,
		            (std::to_string(c.w) + "x" + std::to_string(c.h)).c_str(),
		            fs::file_size(jpeg) / 1e6, times[times.size() / 2], peak);
	}
	return 0;
}
