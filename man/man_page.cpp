// SPDX-License-Identifier: GPL-3.0-or-later
// Fills a man page's template with what the code holds: @VERSION@, @FORMATS@ (the formats
// picblock import takes, from the format table), @HELD_WHOLE@ (those decoded whole),
// @MAX_MEMORY_MB@ (its memory limit) and @EXIT_CODES@ (the tools' exit-code table, as their
// --help shows it), so no page restates them.
//   man_page TEMPLATE OUT

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "picture_formats.h"
#include "picture_header.h"
#include "tool_cli.h"

namespace
{

// The help's "  N  meaning" rows as roff's tagged paragraphs.
std::string exit_code_rows()
{
	std::istringstream lines(tool::exit_codes());
	std::string line, roff;
	while (std::getline(lines, line)) {
		std::size_t code = line.find_first_not_of(' ');
		if (code == std::string::npos || line.find("  ", code) == std::string::npos)
			continue; // the heading
		std::size_t gap = line.find("  ", code);
		roff += ".TP\n.B " + line.substr(code, gap - code) + "\n" +
		        line.substr(line.find_first_not_of(' ', gap)) + "\n";
	}
	return roff;
}

void replace(std::string &text, const std::string &key, const std::string &value)
{
	for (std::size_t at = text.find(key); at != std::string::npos;
	     at = text.find(key, at + value.size()))
		text.replace(at, key.size(), value);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: man_page TEMPLATE OUT\n");
		return tool::usage;
	}
	std::ifstream in(argv[1]);
	std::stringstream text;
	text << in.rdbuf();
	if (!in) {
		std::fprintf(stderr, "man_page: %s: cannot read\n", argv[1]);
		return tool::refused;
	}
	std::string page = text.str();
	replace(page, "@VERSION@", SPLASH_VERSION);
	replace(page, "@FORMATS@", picture::format_list());
	replace(page, "@HELD_WHOLE@", picture::held_whole_list());
	replace(page, "@MAX_MEMORY_MB@", std::to_string(picture::max_memory >> 20));
	replace(page, "@EXIT_CODES@\n", exit_code_rows());
	if (page.find('@') != std::string::npos) {
		std::fprintf(stderr, "man_page: %s: a key it does not know is left\n", argv[1]);
		return tool::refused;
	}
	std::ofstream out(argv[2]);
	out << page;
	out.close();
	if (!out) {
		std::fprintf(stderr, "man_page: %s: cannot write\n", argv[2]);
		return tool::refused;
	}
	return tool::done;
}
