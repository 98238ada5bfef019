#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks a Debian source package into a folder of the build tree, through a temporary
# package list made from this machine's own archive entries with deb-src added: the
# machine's package sources, lists and caches are left as they were.
# The source package's own files are kept in DIR.package/, with an index.html naming them,
# to go beside what is built from them.
# Usage: scripts/fetch_source.sh PACKAGE VERSION DIR (PACKAGE a source or binary package)
set -euo pipefail
package=$1 version=$2 dir=$3

if [ -f "$dir/.unpacked" ] && [ "$(cat "$dir/.unpacked")" = "$version" ] && [ -f "$dir.package/index.html" ]; then
	exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/parts" "$tmp/lists/partial" "$tmp/cache/archives/partial" "$tmp/get"

# The same archive entries, each for sources as well; one-line lists and deb822 files.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -f /etc/apt/sources.list ]; then
	sed -n 's/^deb\( \|\t\)/deb-src\1/p' /etc/apt/sources.list >"$tmp/parts/from-list.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
	[ -f "$f" ] && sed -n 's/^deb\( \|\t\)/deb-src\1/p' "$f" >"$tmp/parts/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
	[ -f "$f" ] || continue
	# Only the stanzas of this release: others may have no sources to offer.
	awk -v codename="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
		codename == "" || $0 ~ ("Suites:[^\n]*" codename) {
			sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >"$tmp/parts/$(basename "$f")"
done

apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$tmp/parts"
	-o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache"
	-o Debug::NoLocking=1 -o APT::Sandbox::User=root -qq)
echo "fetching the source of $package $version from the package archive"
apt-get "${apt_options[@]}" update </dev/null
# A version the archive no longer holds (a security update since superseded) gives way to
# the newest source it has of the package.
(cd "$tmp/get" && { apt-get "${apt_options[@]}" source --download-only "$package=$version" </dev/null 2>/dev/null ||
	{ echo "$package $version is no longer in the archive: fetching its newest source"
	  apt-get "${apt_options[@]}" source --download-only "$package" </dev/null; }; })
dsc=$(ls "$tmp"/get/*.dsc)
rm -rf "$dir" "$dir.package"
# apt has checked every file against the archive's signed index; the .dsc's own signature
# would need a keyring package for nothing more.
dpkg-source --no-check -x "$dsc" "$tmp/unpacked" >/dev/null
mkdir -p "$(dirname "$dir")" "$dir.package"
files=$(cd "$tmp/get" && ls)
cp "$tmp"/get/* "$dir.package/"
{
	echo "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>$package $version source</title></head><body>"
	echo "<p>The source of $package $version as Debian ships it; unpack it with <code>dpkg-source -x</code> on the .dsc file.</p><ul>"
	for f in $files; do echo "<li><a href=\"$f\">$f</a></li>"; done
	echo "</ul></body></html>"
} >"$dir.package/index.html"
mv "$tmp/unpacked" "$dir"
echo "$version" >"$dir/.unpacked"
