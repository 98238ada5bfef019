// Makes the picture blocks built into SPLASH.EXE from picture files, exports and checks them.
#include "picture_export.h"
#include "picture_import.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>
#include <string>
#include <sys/stat.h>

namespace
{

// RRGGBB, with or without a leading '#'.
std::string parse_colour(const std::string &text, std::uint32_t &colour)
{
	// One leading '#' is dropped: "#ff8000" becomes "ff8000", while "##ff80" keeps its second '#'
	// and fails the digit test.
	std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
	// Both tests must come before std::stoul, which would take a sign, leading blanks or a "0x"
	// prefix and throws when it finds no digits. "0x12ab" is six characters long, but its 'x' is
	// refused here.
	if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
		return "--background: " + text + " is not a colour RRGGBB";
	// Six hex digits give at most 0xFFFFFF, so the cast loses nothing. Red lands in bits 16 to 23,
	// green in 8 to 15 and blue in 0 to 7.
	colour = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
	return "";
}

// The same file however it is named: through a link, another spelling, /dev/fd/N.
bool same_file(const std::string &a, const std::string &b)
{
	// stat follows links, and device and inode together identify a file. If either path can't be
	// examined the answer is false, so an output that does not exist yet counts as a different
	// file.
	struct stat sa, sb;
	return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
	       sa.st_ino == sb.st_ino;
}

} // namespace

// Returns 0 on success or after help, 2 when the command line can't be parsed, and 1 when the
// chosen command fails, including on a bad background colour.
int main(int argc, char **argv)
{
	CLI::App app("Makes picture blocks for SPLASH.EXE from PNG, JPEG, GIF and BMP pictures, "
	             "exports them as PNG and checks them.",
	             "picblock");
	app.require_subcommand(1);

	// All subcommands bind their paths to the same two strings. That works because exactly one
	// subcommand is accepted per run.
	std::string in, out, background = "000000", dither = "on";
	// Used twice: its keys decide which words the option accepts, and its values turn the accepted
	// word into the flag after parsing.
	const std::map<std::string, bool> dither_words = { { "on", true },
		                                           { "yes", true },
		                                           { "none", false },
		                                           { "off", false },
		                                           { "no", false } };
	picture::ImportOptions options;
	const std::map<std::string, picture::Fit> fits = { { "contain", picture::Fit::contain },
		                                           { "cover", picture::Fit::cover },
		                                           { "stretch", picture::Fit::stretch } };
	CLI::App *import_cmd = app.add_subcommand(
	    "import", "picture file (PNG, JPEG, GIF or BMP, told by content) to picture block");
	import_cmd->add_option("IN", in, "picture of any size")->required();
	import_cmd->add_option("OUT", out, "picture block to write")->required();
	// The transformer replaces the word with its enum value before it is stored in options.fit.
	// default_str only sets what the help shows; without the option, options.fit keeps the value
	// ImportOptions gave it.
	import_cmd
	    ->add_option("--fit", options.fit,
	                 "contain: all of it, bands where the shapes differ; cover: fill the "
	                 "screen, crop the middle; stretch: to the screen's size")
	    ->transform(CLI::CheckedTransformer(fits))
	    ->default_str("contain");
	import_cmd
	    ->add_option("--background", background,
	                 "colour RRGGBB under transparent pixels and in the bands")
	    ->default_str("000000");
	// An empty string from the check means the word is accepted. Matching is exact, so "On" is
	// refused.
	import_cmd
	    ->add_option("--dither", dither,
	                 "dither quantized pictures: on (or yes) or none (or off, no)")
	    ->check(
	        [&](const std::string &word) {
		        return dither_words.count(word)
		                   ? std::string()
		                   : word + " is not a word it takes: on, yes, none, off or no";
	        },
	        "on/yes/none/off/no")
	    ->default_str("on");
	// The numbers come from the constants, so the help follows a change to them. The shift by 20
	// turns bytes into units of 1048576.
	std::string limits =
	    "Pictures are turned upright by their EXIF orientation, brought to sRGB from their "
	    "ICC profile, and scaled for mode 13h's pixels, 1.2 times taller than wide; 320x200 "
	    "is taken pixel for pixel. Refused: files over " +
	    std::to_string(max_input_bytes >> 20) +
	    " MB (streams too, after reading that much), "
	    "pictures of more than " +
	    std::to_string(picture::max_input_pixels) +
	    " pixels (from the header, before decoding), progressive JPEGs, interlaced PNGs, GIFs "
	    "and BMPs, decoded whole, of more than " +
	    std::to_string(picture::max_whole_pixels) + " pixels, and OUT the same file as IN.";
	import_cmd->footer(limits);

	CLI::App *export_cmd = app.add_subcommand("export", "picture block to indexed PNG");
	export_cmd->add_option("IN", in, "picture block")->required();
	export_cmd->add_option("OUT.png", out, "PNG to write")->required();

	CLI::App *check_cmd =
	    app.add_subcommand("check", "say whether a file is a valid picture block");
	check_cmd->add_option("IN", in, "file to check")->required();
	app.footer("import: " + limits);

	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		// app.exit prints the help or the error message. Help yields 0; the library's various
		// error codes are folded into 2.
		return app.exit(e) == 0 ? 0 : 2;
	}

	try {
		if (import_cmd->parsed()) {
			std::string problem = parse_colour(background, options.background);
			if (!problem.empty()) {
				std::fprintf(stderr, "picblock: %s\n", problem.c_str());
				return 1;
			}
			// at() finds an entry for each word that passed the option's check, and for the
			// initial "on".
			options.dither = dither_words.at(dither);
			// Tested before the picture is read, because the block would otherwise take the place
			// of its own source.
			if (same_file(in, out))
				throw FileError(out, "is the input file; name another output");
			// With the block on standard output, the lines go beside it, not into it.
			std::FILE *report = same_file(out, "/dev/stdout") ? stderr : stdout;
			// Reading and writing both finish before a report line is printed, so an exception
			// from either leaves just the error message.
			picture::Imported imported = picture::import_picture(in, options);
			picture::write_block(out, imported.block);
			for (const std::string &note : imported.notes)
				std::fprintf(report, "%s\n", note.c_str());
			std::fprintf(report, "%s\n", imported.figures.c_str());
		} else if (export_cmd->parsed()) {
			picture::write_png(out, picture::read_block(in));
		} else {
			// read_block does the checking: it throws on a wrong length or a palette value over
			// 63, so reaching the next line means the block is valid.
			picture::Figures f = picture::figures(picture::read_block(in));
			std::printf("%s: valid picture block\n", in.c_str());
			std::printf("colours used: %d\n", f.colours_used);
			// Starting with 100.0 keeps the division in floating point: 16000 of 64000 pixels
			// prints 25.00%.
			std::printf("background (index 0): %.2f%% (%d of %d pixels)\n",
			            100.0 * f.background / VGA_MODE13_PIXELS, f.background,
			            VGA_MODE13_PIXELS);
			std::printf("palette range: %d..%d\n", f.palette_min, f.palette_max);
		}
	} catch (const std::exception &e) {
		std::fprintf(stderr, "picblock: %s\n", e.what());
		return 1;
	}
	return 0;
}
