// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed.h"

#include <algorithm>
#include <stdexcept>

#include "clock_table.h"

namespace harness
{

// Holds two fixed tables of CPU speeds and looks models up by name across both. The tables are
// built on first use and live until the program ends, so references handed out stay valid. A model
// then yields the port timing that goes with it.
const std::vector<SpeedModel> &speed_models()
{
	static const std::vector<SpeedModel> models = {
		{ "386sx16", 3000 },
		{ "486dx2_66", 25000 },
		{ "ports", 0 },
	};
	return models;
}

const std::vector<SpeedModel> &figure_models()
{
	// Rows shared with speed_models are copied by position, so reordering that table changes this
	// one.
	static const std::vector<SpeedModel> models = {
		speed_models()[0],
		{ "386dx33", 6200 }, // the 386SX-16's clocks an instruction, at 33 MHz
		speed_models()[1],
		{ "386sx16_clocks", 0, 16000, 16000 },
		{ "386dx33_clocks", 0, 33000, 33000 },
		{ "486dx2_66_clocks", 0, 66000, 33000 }, // the core doubles the bus clock
	};
	return models;
}

std::vector<std::string> speed_names()
{
	std::vector<std::string> names;
	for (const SpeedModel &m : speed_models())
		names.push_back(m.name);
	return names;
}

std::vector<std::string> all_speed_names()
{
	std::vector<std::string> names = speed_names();
	for (const SpeedModel &m : figure_models())
		if (std::find(names.begin(), names.end(), m.name) == names.end())
			names.push_back(m.name);
	return names;
}

const SpeedModel &speed_model(const std::string &name)
{
	for (const auto *table : { &speed_models(), &figure_models() })
		for (const SpeedModel &m : *table)
			if (name == m.name)
				return m;
	throw std::invalid_argument("no CPU speed called " + name);
}

simpc::Timing SpeedModel::timing() const
{
	simpc::Timing t;
	if (clocked()) {
		// Clocked rows need a nonzero bus_khz for this division. Two clocks at 33000 kHz give
		// 2000000 / 33000 = 60 ns, rounded down.
		uint64_t bus_cycle_ns = kBusCycleClocks * 1000000 / bus_khz;
		t.in_ns = t.out_ns = kIsaIoCycleNs - bus_cycle_ns;
	}
	return t;
}

} // namespace harness
