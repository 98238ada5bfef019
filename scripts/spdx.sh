#!/usr/bin/env bash
# Puts the licence's SPDX line into every source file of the tree (git's list) that lacks it,
# in the file's own comment style; with --check, only names those that lack it (exit 1).
# Binary files and those whose format has no comments (JSON, the web manifest, the licence,
# the Debian copyright and changelog, the fuzz corpus's inputs) are left as they are.
#   scripts/spdx.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
id="SPDX-License-Identifier: GPL-3.0-or-later"
check=${1:-}
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
	echo "not a git checkout: there is no list of the tree's files to look through"
	exit 77
fi

# The comment that carries the line in FILE, or nothing for a file that takes none.
comment_for() {
	case $1 in
	COPYING | *.json | *.webmanifest | package/copyright | package/changelog.in | tests/fuzz/corpus/*) ;;
	*.cpp | *.h | *.h.in | *.js | *.mjs) echo "// $id" ;;
	*.S | *.ld | *.css) echo "/* $id */" ;;
	*.html | *.md | *.svg) echo "<!-- $id -->" ;;
	*.1.in) echo ".\\\" $id" ;;
	*.sh | *.cmake | CMakeLists.txt | */CMakeLists.txt | Makefile | *.conf | .gitignore | \
		.npmrc | .clang-format | .ci/* | *.supp | web/wdosbox_first.txt) echo "# $id" ;;
	*) echo "?" ;;
	esac
}

missing=0
while IFS= read -r -d '' f; do
	[ -f "$f" ] || continue
	grep -Iq . "$f" || continue # binary: the pictures and fixtures
	grep -q "$id" "$f" && continue
	line=$(comment_for "$f")
	[ -n "$line" ] || continue
	if [ "$line" = "?" ]; then
		echo "$f: no comment style known for it" >&2
		missing=1
		continue
	fi
	if [ "$check" = --check ]; then
		echo "$f: no $id" >&2
		missing=1
		continue
	fi
	# After a first line that must stay first: a #! line, an HTML doctype, an XML declaration.
	first=$(head -n 1 "$f")
	case $first in
	'#!'* | '<!DOCTYPE'* | '<?xml'*) { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$f"; } >"$f.spdx" ;;
	*) { printf '%s\n' "$line"; cat "$f"; } >"$f.spdx" ;;
	esac
	chmod --reference="$f" "$f.spdx"
	mv "$f.spdx" "$f"
	echo "$f"
done < <(git ls-files -z)
exit $missing
