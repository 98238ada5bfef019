#!/usr/bin/env bash
# `make PICTURE=some.png exe` builds a SPLASH.EXE that carries exactly the imported block.
# Usage: picture_build_test.sh SOURCE_DIR WORK_DIR PICBLOCK COMMITTED_BLOCK
set -euo pipefail
src=$1 work=$2 picblock=$3 committed=$4

rm -rf "$work"
mkdir -p "$work"

# A picture unlike the built-in one: its bottom half on top, same palette.
# dd, not head and tail: with pipefail, a reader that stops early fails the writer.
bytes() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }
{
	bytes "$committed" 32000 32000
	bytes "$committed" 0 32000
	bytes "$committed" 64000 768
} >"$work/swapped.bin"
"$picblock" export "$work/swapped.bin" "$work/logo.png"

make -s -C "$src" BUILD="$work/build" PICTURE="$work/logo.png" exe >"$work/make.log" 2>&1 ||
	{ cat "$work/make.log"; exit 1; }

# The block sits right after the 32-byte header.
bytes "$work/build/SPLASH.EXE" 32 64768 >"$work/embedded.bin"
cmp "$work/embedded.bin" "$work/swapped.bin"
if cmp -s "$work/embedded.bin" "$committed"; then
	echo "the built-in picture was embedded, not logo.png" >&2
	exit 1
fi
echo "SPLASH.EXE carries logo.png's block"
