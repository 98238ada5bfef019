// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HARNESS_REP_COUNT_H
#define HARNESS_REP_COUNT_H

// Counting REP string instructions one iteration at a time: Unicorn runs the
// code hook once per iteration and once more as it finds the count at zero,
// which is not an iteration.

#include <unicorn/unicorn.h>

#include <cstdint>
#include <unordered_map>

namespace harness
{

class RepCount
{
      public:
	// True when the instruction at `address`, hooked again at the same
	// address, is a REP string instruction whose count has run out.
	bool is_closing_check(uc_engine *uc, uint64_t address);

      private:
	enum Kind { not_rep, counts_in_cx, counts_in_ecx };
	Kind kind_at(uc_engine *uc, uint64_t address);
	std::unordered_map<uint64_t, Kind> kinds_;
};

} // namespace harness

#endif
