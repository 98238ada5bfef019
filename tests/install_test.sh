#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a fresh prefix: the installed tools run the installed SPLASH.EXE.
#   install_test.sh BUILD_DIR WORK_DIR FACTS_SH
set -euo pipefail
build=$1 work=$2
source "$3"
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
exe=$prefix/$SPLASH_INSTALLED_EXE
cmp "$exe" "$build/SPLASH.EXE"
"$prefix/bin/splash-figures" >"$work/figures.txt"
# Spoilt, the installed program must be the one each tool complains of.
head -c 100 "$build/SPLASH.EXE" >"$exe"
for tool in splash-figures splash-emulate; do
	if "$prefix/bin/$tool" >"$work/$tool.out" 2>"$work/$tool.err"; then
		echo "$tool ran without the installed SPLASH.EXE" >&2
		exit 1
	fi
	grep -qF "$exe" "$work/$tool.err" || { echo "$tool: $(cat "$work/$tool.err")" >&2; exit 1; }
done
echo "installed tools run $exe"
