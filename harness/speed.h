// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_SPEED_H
#define HARNESS_SPEED_H

// The CPUs the emulated PC can run at, each known by one name everywhere:
// the command line, the tests and the figures.

#include <cstdint>
#include <string>
#include <vector>

namespace harness
{

struct SpeedModel {
	const char *name;
	uint64_t instructions_per_ms; // 0: instructions cost nothing, only port accesses take time

	uint64_t ps_per_instruction() const
	{
		return instructions_per_ms ? 1000000000ull / instructions_per_ms : 0;
	}
};

const std::vector<SpeedModel> &speed_models();
std::vector<std::string> speed_names(); // in the table's order
// Throws std::invalid_argument for a name not in the table.
const SpeedModel &speed_model(const std::string &name);

} // namespace harness

#endif
