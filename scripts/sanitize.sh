#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The host code and tests built with AddressSanitizer, UBSan (float-cast-overflow too) and
# libstdc++'s assertions, every finding fatal, in BUILD-sanitize; run by .ci/run after the
# plain suite, and by `make sanitize`.
#   sanitize.sh [PLAIN_BUILD [JOBS [CTEST_ARGUMENT...]]]   (the host, tools and emulated tests
#   unless ctest arguments are given)
set -euo pipefail
cd "$(dirname "$0")/.."
plain=${1:-build}
jobs=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))
# Leaks in libraries that are not ours are suppressed by name in tests/lsan.supp; picblock's
# tests skip the peak-memory bounds the sanitizer's own memory inflates.
export ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1
exec bash scripts/build_variant.sh "$plain" "$plain-sanitize" "$jobs" -DSPLASH_SANITIZE=ON -- "$@"
