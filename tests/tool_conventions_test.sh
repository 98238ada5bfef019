#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the four commands share: --version, help within 80 columns with the exit codes, an
# unknown option named as one, standard output checked, and SPLASH.EXE found beside the tool.
#   tool_conventions_test.sh TOOLS_DIR VERSION WORK_DIR PICTURE_BLOCK
set -euo pipefail
tools=$1 version=$2 work=$3 block=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "$*" >&2; exit 1; }

for tool in picblock splash-emulate splash-figures splash-judge; do
	bin=$tools/$tool
	[ "$("$bin" --version)" = "$tool $version" ] || fail "$tool --version: $("$bin" --version)"
	"$bin" --help >"$work/help"
	long=$(awk 'length > 80' "$work/help")
	[ -z "$long" ] || fail "$tool --help: lines over 80 columns: $long"
	grep -q "^  2  called wrongly" "$work/help" || fail "$tool --help has no exit codes"
	if "$bin" --version >/dev/full 2>"$work/err"; then fail "$tool --version > /dev/full: exit 0"; fi
	grep -q "standard output: cannot write" "$work/err" || fail "$tool: $(cat "$work/err")"
	set +e
	"$bin" --no-such-option x y >/dev/null 2>"$work/err"
	rc=$?
	set -e
	[ $rc = 2 ] || fail "$tool --no-such-option: exit $rc"
	grep -q -- "--no-such-option is an unknown option" "$work/err" || fail "$tool: $(cat "$work/err")"
done
picblock=$tools/picblock
for command in import export check; do
	[ "$("$picblock" "$command" --version)" = "picblock $version" ] || fail "picblock $command --version"
done

# Lines that cannot reach standard output are a refused output, exit 1.
if "$picblock" check "$block" >/dev/full 2>"$work/err"; then fail "picblock check > /dev/full: exit 0"; fi

# An overwritten output keeps its mode.
for mode in 444 640 755; do
	"$picblock" export "$block" "$work/shown.png"
	chmod "$mode" "$work/shown.png"
	"$picblock" export "$block" "$work/shown.png"
	[ "$(stat -c %a "$work/shown.png")" = "$mode" ] ||
		fail "an overwritten $mode output became $(stat -c %a "$work/shown.png")"
	rm -f "$work/shown.png"
done

# splash-emulate --png - writes the PNG alone to standard output, its lines to stderr.
"$tools/splash-emulate" --png "$work/screen.png" >"$work/log"
"$tools/splash-emulate" --png - >"$work/stdout.png" 2>"$work/stderr"
cmp "$work/screen.png" "$work/stdout.png" || fail "splash-emulate --png - wrote more than the PNG"
grep -q "^exit code 0" "$work/stderr" || fail "splash-emulate --png -: no run lines on stderr"

# A tool copied away from its SPLASH.EXE says it cannot find one.
mkdir -p "$work/away/bin"
for tool in splash-emulate splash-figures; do
	cp "$tools/$tool" "$work/away/bin/"
	set +e
	"$work/away/bin/$tool" >/dev/null 2>"$work/err"
	rc=$?
	set -e
	[ $rc = 1 ] || fail "$tool copied away: exit $rc"
	grep -qF "cannot find SPLASH.EXE: it is not at $work/away/share/splash/SPLASH.EXE" "$work/err" ||
		fail "$tool copied away: $(cat "$work/err")"
done
echo "the four tools keep the conventions"
