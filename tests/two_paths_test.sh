#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A second build of the same sources at another path (with a space in it) installs the same
# bytes as this one: no build path reaches any binary, its debug information included.
#   two_paths_test.sh SOURCE_DIR BUILD_DIR WORK_DIR [CMAKE_ARGUMENT...]
set -euo pipefail
src=$1 build=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
other="$work/other path"
{
	cmake -S "$src" -B "$other" -DSPLASH_WEB=OFF "$@" &&
		cmake --build "$other" -j 4 --target picblock splash-emulate splash-figures splash-judge \
			splash_exe man_pages package_changelog
} >"$work/build.log" 2>&1 || { tail -30 "$work/build.log"; exit 1; }
cmake --install "$build" --prefix "$work/this" >/dev/null
cmake --install "$other" --prefix "$work/that" >/dev/null
diff -r "$work/this" "$work/that" || { echo "the two builds install different bytes" >&2; exit 1; }
echo "two builds at different paths install the same $(find "$work/this" -type f | wc -l) files"
