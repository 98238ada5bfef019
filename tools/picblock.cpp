// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the picture blocks built into SPLASH.EXE from picture files, exports and checks them.
#include "atomic_file.h"
#include "picture_export.h"
#include "picture_import.h"
#include "tool_cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// Parses a command line with three subcommands, then imports a picture into a block, exports a
// block as PNG or reports a block's figures. The subcommands share the same input and output
// variables, which works because exactly one of them is accepted per run. Bad usage is answered
// before any file is read, and failures while working arrive as exceptions and end in one handler
// in main(). This list is compared with the first argument before parsing, so it must name the
// same commands as the subcommands set up there.
const std::vector<std::string> commands = { "import", "export", "check" };

// "a, b or c".
std::string either(const std::vector<std::string> &words, const std::string &last = "or")
{
	std::string text;
	for (std::size_t i = 0; i < words.size(); i++)
		text += (i == 0 ? "" : i + 1 == words.size() ? " " + last + " " : ", ") + words[i];
	return text;
}

// RRGGBB, with or without a leading '#'.
std::string parse_colour(const std::string &text, std::uint32_t &colour)
{
	// The returned text is the problem, empty when there is none, which is the form CLI11 wants
	// from a check. `colour` is set only on success: "#FF8000" gives 0xFF8000.
	std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
	// Checking length and digits first matters because stoul would take a sign or a 0x prefix,
	// stop quietly at a bad character, or throw.
	if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
		return text + " is not a colour RRGGBB";
	colour = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
	return "";
}

// An option that takes one of a few words, shown in the help as they are typed.
template <typename T> struct Words {
	explicit Words(std::vector<std::pair<std::string, T>> w) : words(std::move(w)) {}
	Words(const Words &) = delete; // its check refers to this one
	Words &operator=(const Words &) = delete;

	// The first entry is the default, so its place matters. Several words may carry the same
	// value, as "on" and "yes" do.
	std::vector<std::pair<std::string, T>> words;
	// CLI11 keeps a reference to this string and writes the parsed word into it, so the object
	// must outlive the parse.
	std::string word;

	std::vector<std::string> names() const
	{
		std::vector<std::string> n;
		for (const auto &w : words)
			n.push_back(w.first);
		return n;
	}
	CLI::Option *add(CLI::App *cmd, const std::string &name, const std::string &help)
	{
		// Has to be set before the option is added, because the help's default is taken from it.
		word = words.front().first;
		std::string shown;
		for (const std::string &n : names())
			shown += (shown.empty() ? "" : "|") + n;
		return cmd->add_option(name, word, help)
		    ->type_name(shown)
		    ->default_str(word)
		    ->check([this](const std::string &w) {
			    for (const auto &entry : words)
				    if (entry.first == w)
					    return std::string();
			    return w + " is not a word it takes: " + either(names());
		    });
	}
	T value() const
	{
		// Call it after parsing. The option's check lets only listed words through, so the loop
		// finds a match.
		for (const auto &entry : words)
			if (entry.first == word)
				return entry.second;
		return words.front().second;
	}
};

// What `path` names, "-" being the standard stream `fd`.
bool status(const std::string &path, int fd, struct stat &st)
{
	// False also when the path does not exist, the usual case for a new output file.
	return path == standard_stream ? fstat(fd, &st) == 0 : stat(path.c_str(), &st) == 0;
}

bool same_node(const struct stat &a, const struct stat &b)
{
	// Inode numbers repeat between file systems, so the device has to match too.
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same regular file however it is named: through a link, another spelling, /dev/fd/N, a
// redirection of standard input or output.
bool same_file(const std::string &in, const std::string &out)
{
	// An output that does not exist yet cannot be the input, so a failed lookup means false. Only
	// regular files count: a terminal, a pipe or /dev/null may stand at both ends.
	struct stat si, so;
	return status(in, STDIN_FILENO, si) && status(out, STDOUT_FILENO, so) &&
	       S_ISREG(si.st_mode) && S_ISREG(so.st_mode) && same_node(si, so);
}

// Whether `out` is standard output, by "-" or by any other name.
bool is_standard_output(const std::string &out)
{
	struct stat so, sd;
	// The name is enough for "-"; otherwise the open descriptor is compared with the path, which
	// catches /dev/stdout or the file that output is redirected to.
	return out == standard_stream ||
	       (stat(out.c_str(), &so) == 0 && fstat(STDOUT_FILENO, &sd) == 0 && same_node(so, sd));
}

int usage(const std::string &problem, const std::string &command)
{
	// With no command the hint reads 'picblock --help', otherwise it names the command, as in
	// 'picblock import --help'.
	std::fprintf(stderr, "picblock: %s\nRun 'picblock%s --help' for how it is used.\n",
	             problem.c_str(), command.empty() ? "" : (" " + command).c_str());
	return tool::usage;
}

} // namespace

int main(int argc, char **argv)
{
	CLI::App app("Makes picture blocks for SPLASH.EXE from " +
	                 picture::format_list(false, true) +
	                 " pictures, exports them as PNG and checks them.",
	             "picblock");
	app.require_subcommand(1);

	std::string in, out, background = "000000";
	picture::ImportOptions options;
	Words<picture::Fit> fit({ { "contain", picture::Fit::contain },
	                          { "cover", picture::Fit::cover },
	                          { "stretch", picture::Fit::stretch } });
	Words<bool> dither({ { "on", true },
	                     { "yes", true },
	                     { "none", false },
	                     { "off", false },
	                     { "no", false } });
	const std::string streams = " (- for standard input)";
	CLI::App *import_cmd =
	    app.add_subcommand("import", "picture file (" + picture::format_list() +
	                                     ", told by content) to picture block");
	import_cmd->add_option("IN", in, "picture of any size" + streams)->required();
	import_cmd->add_option("OUT", out, "picture block to write (- for standard output)")
	    ->required();
	fit.add(import_cmd, "--fit",
	        "contain: all of it, bands where the shapes differ; cover: fill the screen, crop "
	        "the middle; stretch: to the screen's size");
	import_cmd
	    ->add_option("--background", background,
	                 "colour RRGGBB under transparent pixels and in the bands")
	    ->type_name("RRGGBB")
	    ->default_str("000000")
	    ->check([](const std::string &text) {
		    // The value is thrown away here, as the check only accepts or rejects; the colour is
		    // parsed again once the command runs.
		    std::uint32_t colour;
		    return parse_colour(text, colour);
	    });
	dither.add(import_cmd, "--dither",
	           "dither quantized pictures: on (or yes) or none (or off, no)");
	std::string limits =
	    "Takes a " + picture::format_list() +
	    " picture, told by content. Pictures are turned upright by their EXIF orientation, "
	    "brought to sRGB from their ICC profile, and scaled for mode 13h's pixels, 1.2 times "
	    "taller than wide; 320x200 is taken pixel for pixel. Refused: a picture whose "
	    "decoding would need more than " +
	    std::to_string(picture::max_memory >> 20) +
	    " MB, told from its header (most are streamed at any size; " +
	    picture::held_whole_list() +
	    " are held whole), a damaged picture, and OUT "
	    "the same file as IN.";
	const std::string dash = "A file named - is ./-. With the block or PNG on standard output, "
	                         "every other line goes to standard error.";
	import_cmd->footer(limits + "\n" + dash);

	CLI::App *export_cmd = app.add_subcommand("export", "picture block to indexed PNG");
	export_cmd->add_option("IN", in, "picture block" + streams)->required();
	export_cmd->add_option("OUT.png", out, "PNG to write (- for standard output)")->required();
	export_cmd->footer(dash);

	CLI::App *check_cmd =
	    app.add_subcommand("check", "say whether a file is a valid picture block");
	check_cmd->add_option("IN", in, "file to check" + streams)->required();
	app.footer("import: " + limits + "\n" + dash);
	tool::setup(app);

	// CLI11 would take a misspelt command for a stray argument and ask for a command.
	std::string command = argc > 1 ? argv[1] : "";
	bool known = std::find(commands.begin(), commands.end(), command) != commands.end();
	if (argc == 1)
		return usage("name a command: " + either(commands), "");
	// An empty argument also lands here, because index 0 of an empty string is the null character.
	// Words starting with '-' go on to CLI11, so --help still works.
	if (!known && command[0] != '-')
		return usage(
		    command + " is not a command; the commands are " + either(commands, "and"), "");
	try {
		app.parse(argc, argv);
	} catch (const CLI::ParseError &e) {
		// CLI11 reports a request such as --help as an exception too, with exit code 0; only the
		// others are usage errors.
		if (e.get_exit_code() == 0)
			return tool::asked("picblock", app, e);
		return usage(tool::usage_problem(app, argc, argv, e), known ? command : "");
	}

	try {
		// A terminal would wait for a picture typed in, or show the block's bytes.
		if (in == standard_stream && isatty(STDIN_FILENO))
			return usage("standard input is a terminal: give it a file or a pipe",
			             command);
		// `check` has no output and is left out. The test stands before the import, so no work is
		// done for a result that cannot be delivered.
		if ((import_cmd->parsed() || export_cmd->parsed()) && out == standard_stream &&
		    isatty(STDOUT_FILENO))
			return usage("standard output is a terminal: send it to a file or a pipe",
			             command);
		if (import_cmd->parsed()) {
			// The returned problem can be ignored: the text is either the valid default or has
			// passed the option's check.
			parse_colour(background, options.background);
			options.fit = fit.value();
			options.dither = dither.value();
			// Must come before the import, since writing the block would replace the picture it
			// was made from.
			if (same_file(in, out))
				throw FileError(output_name(out),
				                "is the input file; name another output");
			// With the block on standard output, the lines go beside it, not into it.
			std::FILE *report = is_standard_output(out) ? stderr : stdout;
			// The import is finished before the output is written, so a picture that fails to
			// import leaves an existing OUT as it was.
			picture::Imported imported = picture::import_picture(in, options);
			picture::write_block(out, imported.block);
			for (const std::string &note : imported.notes)
				std::fprintf(report, "%s\n", note.c_str());
			std::fprintf(report, "%s\n", imported.figures.c_str());
		} else if (export_cmd->parsed()) {
			// The block is read before write_png() is entered, so a failed read writes no PNG.
			picture::write_png(out, picture::read_block(in));
		} else {
			// An invalid block leaves by an exception, so the "valid" line below is reached only
			// when reading succeeded.
			picture::Figures f = picture::figures(picture::read_block(in));
			std::printf("%s: valid picture block\n", input_name(in).c_str());
			std::printf("colours used: %d\n", f.colours_used);
			// The factor 100.0 comes first and makes the division a floating one: 16000 of 64000
			// pixels prints 25.00%.
			std::printf("background (index 0): %.2f%% (%d of %d pixels)\n",
			            100.0 * f.background / VGA_MODE13_PIXELS, f.background,
			            VGA_MODE13_PIXELS);
			std::printf("palette range: %d..%d\n", f.palette_min, f.palette_max);
		}
	} catch (const std::exception &e) {
		std::fprintf(stderr, "picblock: %s\n", e.what());
		return tool::refused;
	}
	return tool::finish("picblock", tool::done);
}
