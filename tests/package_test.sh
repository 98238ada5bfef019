#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages CPack makes from this build: what each holds and depends on, lintian
# --pedantic with nothing past an info tag, and the picblock unpacked into a scratch root
# importing a picture.
#   package_test.sh BUILD_DIR WORK_DIR PICTURE_BLOCK
set -euo pipefail
build=$1 work=$2 block=$3
rm -rf "$work"
mkdir -p "$work"
fail() { echo "$*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
	{ cat "$work/cpack.log"; fail "cpack failed"; }
root=$work/root
for deb in "$work"/picblock_*.deb "$work"/splash-tools_*.deb; do
	[ -f "$deb" ] || fail "no package $deb"
	dpkg-deb -x "$deb" "$root"
	echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
done

# Every command has its man page, and the picture tool none of the emulator's libraries.
for cmd in "$root"/usr/bin/*; do
	[ -f "$root/usr/share/man/man1/$(basename "$cmd").1.gz" ] || fail "$(basename "$cmd") has no man page"
done
for pkg in picblock splash-tools; do
	[ -f "$root/usr/share/doc/$pkg/copyright" ] || fail "$pkg has no copyright file"
done
depends=$(dpkg-deb -f "$work"/picblock_*.deb Depends)
case $depends in
*libvips42*) ;;
*) fail "picblock does not depend on libvips42: $depends" ;;
esac
case $depends in
*unicorn* | *libav*) fail "picblock depends on the emulator's libraries: $depends" ;;
esac
case $(dpkg-deb -f "$work"/splash-tools_*.deb Depends) in
*"picblock (= "*) ;;
*) fail "splash-tools does not depend on the picblock that carries SPLASH.EXE" ;;
esac

# The unpacked tools, run where they are: picblock imports, the others find their SPLASH.EXE.
"$root/usr/bin/picblock" export "$block" "$work/picture.png"
(cd / && "$root/usr/bin/picblock" import "$work/picture.png" "$work/imported.bin") >"$work/import.log"
cmp "$work/imported.bin" "$block" || fail "the unpacked picblock imported another block"
cmp "$root/usr/share/splash/SPLASH.EXE" "$build/SPLASH.EXE" || fail "the package's SPLASH.EXE differs"
"$root/usr/bin/splash-emulate" >"$work/emulate.log" || fail "the unpacked splash-emulate: $(tail -1 "$work/emulate.log")"
echo "the unpacked picblock imports; splash-emulate runs $root/usr/share/splash/SPLASH.EXE"

# lintian's errors, warnings and pedantic tags; info tags are left (see the README).
lintian --pedantic "$work"/*.deb >"$work/lintian.txt" 2>&1 || true
if grep -E '^[EWP]: ' "$work/lintian.txt"; then
	fail "lintian --pedantic: errors or warnings"
fi
echo "lintian --pedantic: no error, warning or pedantic tag"
