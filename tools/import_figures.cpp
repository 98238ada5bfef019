// SPDX-License-Identifier: GPL-3.0-or-later
// Imports each picture given with picblock and with pngquant --posterize 2 --speed 1, from the
// same fitted 320x200 input, and prints the PSNR and SSIM of what the DAC shows, picblock's
// margin over pngquant, both tools' times and picblock's CPU time on one thread.
#include "dac_array.h"
#include "picture_fit.h"
#include "picture_quantize.h"
#include "picture_screen.h"
#include "png_write.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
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
	// The times include starting the shell, which both tools pay alike, so the ratio printed by
	// main leans slightly towards 1.
	std::vector<double> times;
	for (int i = 0; i < runs; i++) {
		auto start = std::chrono::steady_clock::now();
		// One failing run gives up the whole measurement. The caller must test for a negative
		// result before it divides or compares times.
		if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
			return -1;
		times.push_back(std::chrono::duration<double, std::milli>(
		                    std::chrono::steady_clock::now() - start)
		                    .count());
	}
	std::sort(times.begin(), times.end());
	// With 5 runs this is index 2, the middle time. With an even count such as 4 it is also index
	// 2, the slower of the two middle times.
	return times[times.size() / 2];
}

// One run of `args` with its output to /dev/null: wall ms, CPU ms (user and system, every
// thread) and peak memory in MB, or false. `one_thread` keeps the quantizer's OpenMP to one
// thread, whose idle spinning would otherwise count as work.
bool measure(const std::vector<std::string> &args, double &ms, double &cpu_ms, double &mb,
             bool one_thread = false)
{
	// Else the child's copy of what is still buffered reaches the output again.
	std::fflush(stdout);
	auto start = std::chrono::steady_clock::now();
	pid_t pid = fork();
	if (pid == 0) {
		std::vector<char *> argv;
		for (const std::string &a : args)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		if (!freopen("/dev/null", "w", stdout))
			_exit(127);
		if (one_thread)
			setenv("OMP_NUM_THREADS", "1", 1);
		// The fitting here pointed libvips' modules nowhere; the thumbnailer loads its own.
		unsetenv("VIPSHOME");
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	struct rusage usage;
	if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
	    WEXITSTATUS(status) != 0)
		return false;
	ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
	         .count();
	auto to_ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
	cpu_ms = to_ms(usage.ru_utime) + to_ms(usage.ru_stime);
	mb = usage.ru_maxrss / 1024.0;
	return true;
}

// The median CPU ms of `runs` runs of `args` on one thread; negative if one failed.
double median_cpu_ms(const std::vector<std::string> &args, int runs)
{
	std::vector<double> times;
	for (int i = 0; i < runs; i++) {
		double ms = 0, cpu = 0, mb = 0;
		if (!measure(args, ms, cpu, mb, true))
			return -1;
		times.push_back(cpu);
	}
	std::sort(times.begin(), times.end());
	return times[times.size() / 2];
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	std::size_t n = v.size();
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The colours the DAC shows for `block`, three bytes a pixel.
std::vector<std::uint8_t> shown_rgb(const picture::Block &block)
{
	std::vector<std::uint8_t> rgb(VGA_MODE13_PIXELS * 3);
	for (std::size_t i = 0; i < VGA_MODE13_PIXELS; i++)
		for (int c = 0; c < 3; c++)
			rgb[i * 3 + c] = dac_to_8bit(block.palette[block.pixels[i] * 3 + c]);
	return rgb;
}

// SSIM with an 11x11 Gaussian window of sigma 1.5 over the positions it fits wholly,
// each component on its own, the mean of the three.
double ssim(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
	constexpr int radius = 5, w = picture::screen_width, h = picture::screen_height;
	constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
	double kernel[2 * radius + 1], total = 0;
	for (int k = -radius; k <= radius; k++)
		total += kernel[k + radius] = std::exp(-k * k / (2 * 1.5 * 1.5));
	for (double &k : kernel)
		k /= total;
	// Window means of x, y, x^2, y^2 and xy: along rows, then down the columns.
	auto blur = [&](const std::vector<double> &in) {
		std::vector<double> across(std::size_t(w) * h), out(std::size_t(w) * h);
		for (int y = 0; y < h; y++)
			for (int x = radius; x < w - radius; x++) {
				double s = 0;
				for (int k = -radius; k <= radius; k++)
					s += kernel[k + radius] * in[std::size_t(y) * w + x + k];
				across[std::size_t(y) * w + x] = s;
			}
		for (int y = radius; y < h - radius; y++)
			for (int x = radius; x < w - radius; x++) {
				double s = 0;
				for (int k = -radius; k <= radius; k++)
					s +=
					    kernel[k + radius] * across[std::size_t(y + k) * w + x];
				out[std::size_t(y) * w + x] = s;
			}
		return out;
	};
	double sum = 0;
	for (int c = 0; c < 3; c++) {
		std::vector<double> x(std::size_t(w) * h), y(x.size()), xx(x.size()), yy(x.size()),
		    xy(x.size());
		for (std::size_t i = 0; i < x.size(); i++) {
			x[i] = a[i * 3 + c];
			y[i] = b[i * 3 + c];
			xx[i] = x[i] * x[i];
			yy[i] = y[i] * y[i];
			xy[i] = x[i] * y[i];
		}
		std::vector<double> mx = blur(x), my = blur(y), mxx = blur(xx), myy = blur(yy),
		                    mxy = blur(xy);
		for (int j = radius; j < h - radius; j++)
			for (int i = radius; i < w - radius; i++) {
				std::size_t p = std::size_t(j) * w + i;
				double vx = mxx[p] - mx[p] * mx[p], vy = myy[p] - my[p] * my[p],
				       cxy = mxy[p] - mx[p] * my[p];
				sum += (2 * mx[p] * my[p] + c1) * (2 * cxy + c2) /
				       ((mx[p] * mx[p] + my[p] * my[p] + c1) * (vx + vy + c2));
			}
	}
	return sum / (3.0 * (w - 2 * radius) * (h - 2 * radius));
}

// A camera's picture of `w` x `h` made from `from`, enlarged as it is written, never held
// whole: a JPEG, baseline or progressive (4:2:0, as cameras write it), or a PNG, from which the
// encoders Debian ships make a HEIC and a WebP. "noise" is a PNG of noise alone, as nothing
// compresses away.
bool camera_picture(const std::string &from, const fs::path &to, int w, int h,
                    const std::string &kind)
{
	if (fs::exists(to))
		return true;
	std::string part = to.string() + ".part";
	if (kind == "heic" || kind == "webp") {
		fs::path png = to.string() + ".png";
		if (!camera_picture(from, png, w, h, "png"))
			return false;
		std::string cmd =
		    kind == "heic" ? "heif-enc -q 50 -o '" + part + "' '" + png.string() + "'"
		                   : "cwebp -quiet -q 80 '" + png.string() + "' -o '" + part + "'";
		if (std::system((cmd + " >/dev/null").c_str()) != 0)
			return false;
		fs::rename(part, to);
		return true;
	}
	std::vector<VipsImage *> made;
	auto keep = [&](int failed, VipsImage *im) {
		made.push_back(im);
		return failed == 0;
	};
	VipsImage *big = nullptr;
	bool ok;
	if (kind == "noise") {
		VipsImage *band[3] = {}, *joined = nullptr;
		ok = true;
		for (int b = 0; b < 3; b++)
			ok = ok && keep(vips_gaussnoise(&band[b], w, h, "mean", 128.0, "sigma",
			                                40.0, "seed", b, nullptr),
			                band[b]);
		ok = ok && keep(vips_bandjoin(band, &joined, 3, nullptr), joined) &&
		     keep(vips_cast_uchar(joined, &big, nullptr), big);
	} else {
		VipsImage *in = vips_image_new_from_file(from.c_str(), nullptr);
		ok = in && keep(0, in) &&
		     keep(vips_resize(in, &big, double(w) / vips_image_get_width(in), "vscale",
		                      double(h) / vips_image_get_height(in), nullptr),
		          big);
	}
	if (ok && kind == "jpeg")
		ok = vips_jpegsave(big, part.c_str(), "Q", 92, nullptr) == 0;
	else if (ok && kind == "progressive")
		ok = vips_jpegsave(big, part.c_str(), "Q", 92, "interlace", TRUE, "subsample_mode",
		                   VIPS_FOREIGN_SUBSAMPLE_ON, nullptr) == 0;
	else if (ok)
		ok = vips_pngsave(big, part.c_str(), "compression", 1, nullptr) == 0;
	for (VipsImage *im : made)
		if (im)
			g_object_unref(im);
	if (ok)
		fs::rename(part, to);
	return ok;
}

// The median time and the peak memory of `runs` runs of `args`, or false.
bool median_run(const std::vector<std::string> &args, int runs, double &ms, double &peak)
{
	std::vector<double> times;
	peak = 0;
	for (int i = 0; i < runs; i++) {
		double t = 0, cpu = 0, mb = 0;
		if (!measure(args, t, cpu, mb))
			return false;
		times.push_back(t);
		peak = std::max(peak, mb);
	}
	std::sort(times.begin(), times.end());
	ms = times[times.size() / 2];
	return true;
}

// The PSNR of `a` against `b`, infinite when they are the same.
double psnr(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
	double sum = 0;
	for (std::size_t i = 0; i < a.size(); i++)
		sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
	return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255 * a.size() / sum);
}

// The same pixels in each container Debian's encoders write losslessly: each PNG given, as a
// lossless WebP, a TIFF, a lossless HEIC and a lossless AVIF, fitted at every --fit and its
// fitted picture's PSNR against the PNG's ("same" when equal).
bool containers(const std::vector<std::string> &pictures, const std::string &work)
{
	const struct {
		const char *format, *ext, *command;
	} twins[] = {
		{ "WebP", "webp", "cwebp -quiet -lossless -exact {in} -o {out}" },
		{ "TIFF", "tif", "vips tiffsave {in} {out}" },
		{ "HEIC", "heic",
		  "heif-enc -L -p chroma=444 --matrix_coefficients=0 -o {out} {in}" },
		{ "AVIF", "avif", "avifenc -l {in} {out}" },
	};
	const picture::Fit fits[] = { picture::Fit::contain, picture::Fit::cover,
		                      picture::Fit::stretch };
	std::printf("\nThe same pixels in other containers: each fitted picture's PSNR against "
	            "its PNG's, at --fit contain, cover and stretch\n\n");
	std::printf("%-30s %-6s %9s %9s %9s\n", "picture", "as", "contain", "cover", "stretch");
	auto fitted = [](const std::string &path, picture::Fit fit) {
		InputFile in(path);
		picture::Header header = picture::read_header(
		    [&](std::uint64_t at, std::size_t n) { return in.read_at(at, n); });
		return picture::fit_picture(path, in, header, fit, 0).rgb;
	};
	for (const std::string &path : pictures) {
		fs::path given(path);
		if (given.extension() != ".png")
			continue;
		std::string name =
		    given.parent_path().filename().string() + "/" + given.filename().string();
		for (const auto &t : twins) {
			fs::path out = fs::path(work) / (given.parent_path().filename().string() +
			                                 "_" + given.stem().string() + "." + t.ext);
			std::string cmd = t.command;
			cmd.replace(cmd.find("{in}"), 4, shell_word(path));
			cmd.replace(cmd.find("{out}"), 5, shell_word(out.string()));
			if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) {
				std::fprintf(stderr, "import_figures: cannot make %s\n", out.c_str());
				return false;
			}
			std::string cells;
			try {
				for (picture::Fit fit : fits) {
					double db = psnr(fitted(out.string(), fit), fitted(path, fit));
					char cell[16];
					std::snprintf(cell, sizeof cell, " %9s", "same");
					if (std::isfinite(db))
						std::snprintf(cell, sizeof cell, " %9.2f", db);
					cells += cell;
				}
			} catch (const std::exception &e) {
				std::fprintf(stderr, "import_figures: %s\n", e.what());
				return false;
			}
			std::printf("%-30s %-6s%s\n", name.c_str(), t.format, cells.c_str());
		}
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app(
	    "Side by side figures of picblock import and pngquant --posterize 2 --speed 1.",
	    "import_figures");
	std::string picblock, pngquant = "pngquant", vipsthumbnail = "vipsthumbnail", work;
	std::vector<std::string> pictures;
	int runs = 5;
	app.add_option("--picblock", picblock, "picblock to run")->required();
	app.add_option("--pngquant", pngquant, "pngquant to run");
	app.add_option("--vipsthumbnail", vipsthumbnail, "the libvips thumbnailer to run beside");
	app.add_option("--work", work, "folder for the fitted inputs and outputs")->required();
	app.add_option("--runs", runs, "runs per tool and picture; the median time is shown");
	app.add_option("PICTURES", pictures, "pictures to import")->required();
	CLI11_PARSE(app, argc, argv);

	fs::create_directories(work);
	std::printf(
	    "Import figures: the same fitted 320x200 input to each tool, median of %d runs;\n"
	    "PSNR and SSIM of what the DAC shows against it; margin: picblock's dB over "
	    "pngquant's;\ncpu ms: picblock's import on one thread, user and system; given ms: "
	    "picblock from the picture as given\n\n",
	    runs);
	std::printf("%-30s %-15s %8s %8s %7s %7s %7s %7s %7s %7s %8s\n", "picture", "given",
	            "pb dB", "pq dB", "margin", "pb SSIM", "pq SSIM", "pb ms", "pq ms", "cpu ms",
	            "given ms");
	int worse = 0, slower = 0;
	std::vector<double> margins, cpus;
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
			write_rgb_png(fitted.string(), f.rgb, picture::screen_width,
			              picture::screen_height);
		} catch (const std::exception &e) {
			std::fprintf(stderr, "import_figures: %s\n", e.what());
			return 1;
		}

		double pb_ms =
		    median_ms(shell_word(picblock) + " import " + shell_word(fitted.string()) +
		                  " " + shell_word(block.string()),
		              runs);
		double pq_ms = median_ms(
		    shell_word(pngquant) + " --posterize 2 --speed 1 --force --output " +
		        shell_word(quant.string()) + " 256 " + shell_word(fitted.string()),
		    runs);
		double cpu_ms = median_cpu_ms(
		    { picblock, "import", fitted.string(), block.string() + ".cpu" }, runs);
		// And the whole import from the picture as given, fitting included.
		double full_ms = median_ms(shell_word(picblock) + " import " + shell_word(path) +
		                               " " + shell_word(block.string() + ".full"),
		                           runs);
		if (pb_ms < 0 || pq_ms < 0 || cpu_ms < 0 || full_ms < 0) {
			std::fprintf(stderr, "import_figures: %s: a tool failed on it\n",
			             name.c_str());
			return 1;
		}
		picture::Block pblock = picture::read_block(block);
		// pngquant's palette through the same rounding to the DAC's 6 bits.
		picture::Block qblock;
		std::vector<std::uint8_t> qrgb;
		if (picture::read_screen_png(read_whole_file(quant.string()), qblock, qrgb) !=
		    picture::ScreenPng::indexed) {
			std::fprintf(stderr, "import_figures: %s: cannot read pngquant's output\n",
			             name.c_str());
			return 1;
		}
		double pb_db = picture::shown_psnr(pblock, f.rgb);
		double pq_db = picture::shown_psnr(qblock, f.rgb);
		std::string given =
		    picture::format_name(f.format) + " " + std::to_string(f.width) + "x" + std::to_string(f.height);
		std::printf("%-30s %-15s %8.2f %8.2f %+7.2f %7.5f %7.5f %7.1f %7.1f %7.1f %8.1f\n",
		            name.c_str(), given.c_str(), pb_db, pq_db, pb_db - pq_db,
		            ssim(shown_rgb(pblock), f.rgb), ssim(shown_rgb(qblock), f.rgb), pb_ms,
		            pq_ms, cpu_ms, full_ms);
		worse += pb_db < pq_db;
		slower += pb_ms > 2 * pq_ms;
		// Equal pictures have no PSNR to compare.
		if (std::isfinite(pb_db) && std::isfinite(pq_db))
			margins.push_back(pb_db - pq_db);
		cpus.push_back(cpu_ms);
	}
	std::printf("\nmedian margin over pngquant: %+.2f dB over %zu pictures; median "
	            "cpu ms: %.1f\n",
	            margins.empty() ? 0.0 : median(margins), margins.size(), median(cpus));
	std::printf("pictures where picblock's PSNR is below pngquant's: %d; where it takes more "
	            "than twice as long: %d\n",
	            worse, slower);

	// Camera sizes, made from the first picture: phones' and cameras' JPEGs, a phone's HEIC,
	// a WebP, and 250 MP of noise; beside the same libvips' own thumbnailer, which only
	// shrinks, to the screen's 320x200.
	if (VIPS_INIT(argv[0]) != 0)
		return 1;
	std::printf("\nCamera pictures made from %s, median of %d runs, beside %s to 320x200:\n\n",
	            pictures[0].c_str(), runs, vipsthumbnail.c_str());
	std::printf("%-22s %-12s %8s %9s %9s %9s %9s\n", "picture", "size", "file MB", "pb ms",
	            "pb MB", "thumb ms", "thumb MB");
	const struct {
		const char *name, *kind, *ext;
		int w, h;
	} cameras[] = {
		{ "12 MP JPEG", "jpeg", "jpg", 4032, 3024 },
		{ "12 MP HEIC", "heic", "heic", 4032, 3024 },
		{ "12 MP WebP", "webp", "webp", 4032, 3024 },
		{ "48 MP progressive JPEG", "progressive", "jpg", 8000, 6000 },
		{ "200 MP JPEG", "jpeg", "jpg", 16320, 12240 },
		{ "250 MP PNG of noise", "noise", "png", 18260, 13690 },
	};
	for (const auto &c : cameras) {
		std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
		fs::path made =
		    fs::path(work) / ("camera_" + std::string(c.kind) + "_" + size + "." + c.ext);
		if (!camera_picture(pictures[0], made, c.w, c.h, c.kind)) {
			std::fprintf(stderr, "import_figures: cannot make %s: %s\n", made.c_str(),
			             vips_error_buffer());
			return 1;
		}
		double pb_ms = 0, pb_mb = 0, th_ms = 0, th_mb = 0;
		if (!median_run({ picblock, "import", made.string(), made.string() + ".bin" }, runs,
		                pb_ms, pb_mb) ||
		    !median_run({ vipsthumbnail, made.string(), "--size", "320x200!", "-o",
		                  made.string() + ".thumb.png" },
		                runs, th_ms, th_mb)) {
			std::fprintf(stderr, "import_figures: a tool failed on %s\n", made.c_str());
			return 1;
		}
		std::printf("%-22s %-12s %8.1f %9.1f %9.1f %9.1f %9.1f\n", c.name, size.c_str(),
		            fs::file_size(made) / 1e6, pb_ms, pb_mb, th_ms, th_mb);
	}
	return containers(pictures, work) ? 0 : 1;
}
