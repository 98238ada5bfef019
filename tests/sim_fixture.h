// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESTS_SIM_FIXTURE_H
#define TESTS_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "palette.h"
#include "seam.h"

// Each test gets a fresh simulated PC and a zeroed working palette, as at program start.
class SimTest : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		simpc::attach(&pc);
		std::memset(work_palette, 0, sizeof(work_palette));
	}
	void TearDown() override
	{
		simpc::attach(nullptr);
	}

	// Moves the clock to the given line of the given frame.
	void go_to(uint64_t frame, unsigned line)
	{
		uint64_t t = pc.line_start(frame, line);
		ASSERT_LE(pc.now(), t);
		pc.advance(t - pc.now());
	}

	static simpc::DacArray as_dac(const Palette &p)
	{
		simpc::DacArray d;
		std::memcpy(d.data(), p, d.size());
		return d;
	}

	simpc::Pc pc;
};

// A palette touching every interesting value: 0, 1, 62, 63 and the rest of 0..63.
inline void fill_test_palette(Palette &p, unsigned seed)
{
	for (int i = 0; i < VGA_DAC_BYTES; i++)
		p[i] = static_cast<s8>((i * 37 + seed * 11 + i / 3) % 64);
}

#endif
