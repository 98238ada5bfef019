#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPLASH_PICTURE builds the imported picture into SPLASH.EXE whatever its format, and a
# picture picblock refuses fails the build with its message and leaves no SPLASH.EXE.
# Usage: picture_build_test.sh SOURCE_DIR WORK_DIR PICBLOCK COMMITTED_BLOCK FACTS_SH
set -euo pipefail
src=$1 work=$2 picblock=$3 committed=$4
source "$5"

rm -rf "$work"
mkdir -p "$work"
build=$work/build

# dd, not head and tail: with pipefail, a reader that stops early fails the writer.
bytes() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none; }

# Configures for one picture and builds SPLASH.EXE alone, the log kept in $work/NAME.log.
# The page is not built here, so nothing it needs is looked for.
build_with() {
	cmake -S "$src" -B "$build" -DSPLASH_WEB=OFF -DSPLASH_PICTURE="$1" >"$work/$2.log" 2>&1 &&
		cmake --build "$build" -j 4 --target splash_exe >>"$work/$2.log" 2>&1
}

# The block sits right after the header, whose size in paragraphs is the word at offset 8.
expect_embedded() {
	local paras
	paras=$(od -An -tu2 -j8 -N2 "$build/SPLASH.EXE" | tr -d ' ')
	bytes "$build/SPLASH.EXE" $(( paras * SPLASH_PARAGRAPH_BYTES )) "$SPLASH_PICTURE_BLOCK_BYTES" >"$work/embedded.bin"
	cmp "$work/embedded.bin" "$1" || { echo "SPLASH.EXE does not carry $2" >&2; exit 1; }
	echo "SPLASH.EXE carries $2"
}

# An indexed PNG unlike the built-in picture: its bottom half on top, same palette.
half=$(( SPLASH_SCREEN_PIXELS / 2 ))
{
	bytes "$committed" "$half" "$half"
	bytes "$committed" 0 "$half"
	bytes "$committed" "$SPLASH_PICTURE_PALETTE_OFFSET" "$SPLASH_DAC_BYTES"
} >"$work/swapped.bin"
"$picblock" export "$work/swapped.bin" "$work/logo.png"
build_with "$work/logo.png" logo || { cat "$work/logo.log"; exit 1; }
expect_embedded "$work/swapped.bin" logo.png
if cmp -s "$work/embedded.bin" "$committed"; then
	echo "the built-in picture was embedded, not logo.png" >&2
	exit 1
fi

# A block is built in as it stands, whatever its name.
cp "$work/swapped.bin" "$work/picture.png"
build_with "$work/picture.png" block || { cat "$work/block.log"; exit 1; }
expect_embedded "$work/swapped.bin" "a block named picture.png"

# A JPEG photograph of another size, under a name that says nothing of its format.
convert -size 400x300 gradient:orange-navy -swirl 90 "jpeg:$work/photo.pic"
"$picblock" import "$work/photo.pic" "$work/photo.bin" >/dev/null
build_with "$work/photo.pic" photo || { cat "$work/photo.log"; exit 1; }
expect_embedded "$work/photo.bin" photo.pic

# A truncated GIF: the build fails with picblock's message and leaves no SPLASH.EXE.
convert -size 400x300 gradient:red-blue "gif:$work/full.gif"
bytes "$work/full.gif" 0 2000 >"$work/broken.gif"
if build_with "$work/broken.gif" broken; then
	echo "a truncated GIF was built in" >&2
	exit 1
fi
grep -q "picblock: $work/broken.gif: truncated or corrupt GIF" "$work/broken.log" ||
	{ cat "$work/broken.log"; echo "the build did not say why it failed" >&2; exit 1; }
if [ -e "$build/SPLASH.EXE" ]; then
	echo "a refused picture left a SPLASH.EXE" >&2
	exit 1
fi
echo "a refused picture fails the build with its message and no SPLASH.EXE"

# SPLASH_PICTURE with the path a user has: spaces, quotes, letters beyond ASCII.
mkdir -p "$work/my photos"
odd="$work/my photos/IMG 0001 \"Zoë's\" café.jpg"
cp "$work/photo.pic" "$odd"
build_with "$odd" odd ||
	{ cat "$work/odd.log"; echo "SPLASH_PICTURE failed on a path with spaces and quotes" >&2; exit 1; }
expect_embedded "$work/photo.bin" "a picture named with spaces, quotes and non-ASCII letters"

# An installed picblock works from anywhere: nothing beside it is looked for.
prefix="$work/installed prefix"
cmake --install "$(dirname "$picblock")/.." --prefix "$prefix" >"$work/install.log" 2>&1 ||
	{ cat "$work/install.log"; exit 1; }
(cd / && "$prefix/bin/picblock" import "$work/photo.pic" "$work/installed.bin" >/dev/null)
cmp "$work/installed.bin" "$work/photo.bin" || { echo "the installed picblock differs" >&2; exit 1; }
echo "an installed picblock imports from anywhere"
