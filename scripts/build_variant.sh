#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the host code and tests into a build folder of their own with the CMake arguments
# given, checks that SPLASH.EXE comes out byte for byte as the plain build's, and runs the
# host, tools and emulated tests there (the DOSBox, WebAssembly and browser tests run
# programs that are not ours; their judge is among the host tests), or the ctest arguments
# given after `--`. The plain build's picture is built in, so that the two can be compared.
#   build_variant.sh PLAIN_BUILD DIR JOBS [CMAKE_ARGUMENT...] [-- CTEST_ARGUMENT...]
set -euo pipefail
usage="usage: build_variant.sh PLAIN_BUILD DIR JOBS [CMAKE_ARGUMENT...] [-- CTEST_ARGUMENT...]"
[ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
plain=$1 dir=$2 jobs=$3
shift 3
cmake_args=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do cmake_args+=("$1"); shift; done
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- -L '^(host|tools|emulated)$'
src=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$plain/SPLASH.EXE" ] || { echo "build_variant.sh: no $plain/SPLASH.EXE: build it first" >&2; exit 2; }
picture=$(sed -n 's/^SPLASH_PICTURE:FILEPATH=//p' "$plain/CMakeCache.txt")

cmake -S "$src" -B "$dir" -DSPLASH_WEB=OFF -DSPLASH_PICTURE="$picture" "${cmake_args[@]}"
cmake --build "$dir" -j "$jobs"
if ! cmp "$plain/SPLASH.EXE" "$dir/SPLASH.EXE"; then
	echo "build_variant.sh: $dir/SPLASH.EXE differs from $plain/SPLASH.EXE:" \
		"the host's flags reached the DOS program" >&2
	exit 1
fi
echo "$dir/SPLASH.EXE is byte for byte $plain/SPLASH.EXE"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
