// SPDX-License-Identifier: GPL-3.0-or-later
#include "link_map.h"

#include <fstream>
#include <regex>

namespace harness
{

std::optional<uint32_t> map_symbol(const std::string &map_path, const std::string &name)
{
	std::ifstream f(map_path);
	std::string line;
	// A symbol's own line: its value, then its name alone or before an assignment.
	std::regex re("^\\s+0x([0-9a-f]+)\\s+" + name + "( |$)");
	std::smatch m;
	while (std::getline(f, line))
		if (std::regex_search(line, m, re))
			return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
	return std::nullopt;
}

} // namespace harness
