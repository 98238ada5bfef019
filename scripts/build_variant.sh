#!/usr/bin/env bash
# Builds the host code and tests into a build folder of their own with the CMake arguments
# given, checks that SPLASH.EXE comes out byte for byte as the plain build's, and runs the
# host, tools and emulated tests there (the DOSBox, WebAssembly and browser tests run
# programs that are not ours; their judge is among the host tests). The plain build's
# picture is built in, so that the two SPLASH.EXE can be compared.
#   build_variant.sh PLAIN_BUILD DIR JOBS [CMAKE_ARGUMENT...]
set -euo pipefail
plain=${1:?usage: build_variant.sh PLAIN_BUILD DIR JOBS [CMAKE_ARGUMENT...]}
dir=${2:?} jobs=${3:?}
shift 3
src=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$plain/SPLASH.EXE" ] || { echo "build_variant.sh: no $plain/SPLASH.EXE: build it first" >&2; exit 2; }
picture=$(sed -n 's/^SPLASH_PICTURE:FILEPATH=//p' "$plain/CMakeCache.txt")

cmake -S "$src" -B "$dir" -DSPLASH_WEB=OFF -DSPLASH_PICTURE="$picture" "$@"
cmake --build "$dir" -j "$jobs"
if ! cmp "$plain/SPLASH.EXE" "$dir/SPLASH.EXE"; then
	echo "build_variant.sh: $dir/SPLASH.EXE differs from $plain/SPLASH.EXE:" \
		"the host's flags reached the DOS program" >&2
	exit 1
fi
echo "$dir/SPLASH.EXE is byte for byte $plain/SPLASH.EXE"
ctest --test-dir "$dir" -L '^(host|tools|emulated)$' --output-on-failure -j "$jobs"
