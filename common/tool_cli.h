// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_COMMON_TOOL_CLI_H
#define SPLASH_COMMON_TOOL_CLI_H

// What the four commands share on their command lines: the exit codes, --version, help
// wrapped at 80 columns, an unknown option named as one, and standard output checked at exit.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "splash_version.h"

namespace tool
{

// Every command ends with one of these.
constexpr int done = 0;    // the job is done (for splash-judge: the run is good)
constexpr int refused = 1; // an input or output refused (for splash-judge: a bad run too)
constexpr int usage = 2;   // called wrongly: a command, option or word it does not take

constexpr int help_columns = 80;

inline const char *exit_codes()
{
	return "Exit codes:\n"
	       "  0  done\n"
	       "  1  an input or output refused\n"
	       "  2  called wrongly: an unknown command or option, a missing argument, a word an "
	       "option does not take";
}

// `text` with every line longer than help_columns broken at spaces, or after a comma in a
// word too long for a line (a list of choices); a continued line is
// indented to where the line's text starts after its option column (two spaces or more),
// or, in an indented line without one, two further than it.
inline std::string wrapped(const std::string &text)
{
	std::string out;
	std::size_t start = 0;
	while (start < text.size()) {
		std::size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		std::string line = text.substr(start, end - start);
		start = end + 1;
		std::size_t lead = line.find_first_not_of(' ');
		std::size_t gap = line.find("  ", lead == std::string::npos ? 0 : lead);
		std::size_t indent = lead == std::string::npos ? 0 : lead ? lead + 2 : 0;
		if (gap != std::string::npos && line.find_first_not_of(' ', gap) != std::string::npos)
			indent = line.find_first_not_of(' ', gap);
		if (indent > help_columns / 2)
			indent = lead + 2;
		while (line.size() > help_columns) {
			std::size_t cut = line.rfind(' ', help_columns), keep = cut;
			if (cut == std::string::npos || cut <= indent) {
				cut = line.rfind(',', help_columns - 1);
				keep = cut + 1;
			}
			if (cut == std::string::npos || cut <= indent)
				break;
			out += line.substr(0, keep) + "\n";
			std::size_t next = line.find_first_not_of(' ', keep);
			line = std::string(indent, ' ') +
			       (next == std::string::npos ? "" : line.substr(next));
		}
		out += line + "\n";
	}
	return out;
}

// The exit codes in every help page, and --version.
inline void setup(CLI::App &app)
{
	app.set_version_flag("--version", SPLASH_VERSION, "print the version and end");
	const std::string codes = exit_codes();
	app.footer(app.get_footer().empty() ? codes : app.get_footer() + "\n" + codes);
	for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
		sub->set_version_flag("--version", SPLASH_VERSION, "print the version and end");
		sub->footer(sub->get_footer().empty() ? codes : sub->get_footer() + "\n" + codes);
	}
}

// Whether `name` (up to an '=') is an option of `app` or of one of its commands, and if so
// whether it takes a value in the next argument.
inline bool known_option(CLI::App &app, const std::string &arg, bool &takes_value)
{
	std::string name = arg.substr(0, arg.find('='));
	std::vector<CLI::App *> apps = app.get_subcommands([](CLI::App *) { return true; });
	apps.push_back(&app);
	for (CLI::App *a : apps)
		if (const CLI::Option *o = a->get_option_no_throw(name)) {
			takes_value = o->get_type_size() != 0 && name.size() == arg.size();
			return true;
		}
	return false;
}

// The first argument that reads as an option and is none of the app's: CLI11 would take it
// for a stray argument and complain of something else.
inline std::string unknown_option(CLI::App &app, int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		std::string arg = argv[i];
		if (arg == "--")
			break;
		if (arg.size() < 2 || arg[0] != '-')
			continue;
		bool takes_value = false;
		if (!known_option(app, arg, takes_value))
			return arg;
		if (takes_value)
			i++;
	}
	return "";
}

// The usage error's words: an unknown option named as one, else CLI11's.
inline std::string usage_problem(CLI::App &app, int argc, char **argv,
                                 const CLI::ParseError &e)
{
	std::string unknown = unknown_option(app, argc, argv);
	if (!unknown.empty())
		return unknown + " is an unknown option (a file named " + unknown + " is ./" +
		       unknown + ")";
	return e.what();
}

// Standard output flushed and checked: text that did not all reach it is a refused output.
inline int finish(const char *name, int code)
{
	if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
		std::fprintf(stderr, "%s: standard output: cannot write: %s\n", name,
		             std::strerror(errno ? errno : EIO));
		return refused;
	}
	return code;
}

// --help or --version, asked for: printed, wrapped, and the code to end with.
inline int asked(const char *name, CLI::App &app, const CLI::ParseError &e)
{
	if (dynamic_cast<const CLI::CallForVersion *>(&e))
		std::printf("%s %s\n", name, SPLASH_VERSION);
	else
		std::fputs(wrapped(app.help()).c_str(), stdout);
	return finish(name, done);
}

// A parse error: help and version are done, anything else a usage error said on stderr.
inline int parse_failed(const char *name, CLI::App &app, int argc, char **argv,
                        const CLI::ParseError &e)
{
	if (e.get_exit_code() == 0)
		return asked(name, app, e);
	std::fprintf(stderr, "%s: %s\nRun '%s --help' for how it is used.\n", name,
	             usage_problem(app, argc, argv, e).c_str(), name);
	return usage;
}

} // namespace tool

#endif
