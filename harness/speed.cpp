// SPDX-License-Identifier: GPL-3.0-or-later
#include "speed.h"

#include <stdexcept>

namespace harness
{

const std::vector<SpeedModel> &speed_models()
{
	static const std::vector<SpeedModel> models = {
		{ "386sx16", 3000 },
		{ "486dx2_66", 25000 },
		{ "ports", 0 },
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

const SpeedModel &speed_model(const std::string &name)
{
	for (const SpeedModel &m : speed_models())
		if (name == m.name)
			return m;
	throw std::invalid_argument("no CPU speed called " + name);
}

} // namespace harness
