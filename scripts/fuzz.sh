#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A bounded fuzz run: each libFuzzer target built with clang (CMake's SPLASH_FUZZ) and run for
# SECONDS over its committed corpus, new inputs kept apart from it; prints each target's
# executions and findings, and fails on any finding (its input is left under BUILD/fuzz-runs).
#   [FUZZ_TIMEOUT=S] [FUZZ_SEED=N] scripts/fuzz.sh [BUILD] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-60}
timeout=${FUZZ_TIMEOUT:-30}
# One seed, so that a commit's run tries the same inputs wherever it runs and a finding is
# the commit's, not the draw's; FUZZ_SEED=0 lets libFuzzer draw one, for longer runs.
seed=${FUZZ_SEED:-1}
cmake -S . -B "$build" -DSPLASH_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets >/dev/null
# Leaks in libraries that are not ours, as in the sanitized tests, are suppressed by name.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
failed=0
for target in rules bmp profile import; do
  runs="$build/fuzz-runs/$target"
  rm -rf "$runs" && mkdir -p "$runs/new"
  log="$runs/log"
  # An input that takes TIMEOUT seconds is a finding, said at once (libFuzzer's own default
  # is 20 minutes): work is to follow the bytes given, and no input of the corpus takes one.
  if VIPS_CONCURRENCY=1 "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=3072 \
      -timeout="$timeout" -seed="$seed" \
      -artifact_prefix="$runs/" -print_final_stats=1 "$runs/new" "tests/fuzz/corpus/${target/import/rules}" \
      >"$log" 2>&1; then
    verdict="0 findings"
  else
    verdict="FINDING: $(ls "$runs" | grep -E '^(crash|leak|timeout|oom)-' | head -1)"
    failed=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  echo "fuzz $target: ${execs:-?} executions in ${seconds} s, ${cov:-cov: ?}, $verdict"
done
exit $failed
