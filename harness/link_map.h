// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_LINK_MAP_H
#define HARNESS_LINK_MAP_H

// Symbols from the map the linker writes beside SPLASH.EXE (ld -Map).

#include <cstdint>
#include <optional>
#include <string>

namespace harness
{

// The value of `name`, or nothing when the map cannot be read or does not list it.
std::optional<uint32_t> map_symbol(const std::string &map_path, const std::string &name);

} // namespace harness

#endif
