#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building, testing and running SPLASH needs: Debian's packages,
# then the pinned npm packages of package-lock.json into node_modules/.
# Only what is missing is installed; as root directly, otherwise through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

# heif-enc, cwebp, avifenc, vips, djpeg and jpegtran make and judge the tests' pictures;
# vipsthumbnail is the import figures' yardstick. picblock opens libvips42's HEIF module at
# run time, whose libheif1 brings the HEVC and AV1 decoders. python3-pil writes and reads
# the BMP tests' pictures beside ImageMagick. clang and its runtime build the
# parsers' libFuzzer targets for scripts/fuzz.sh; dpkg-dev and lintian make and check the
# packages.
packages=(
  build-essential cmake binutils
  pkg-config libgtest-dev libgmock-dev
  libpng-dev liblcms2-dev libheif-dev libunicorn-dev libgif-dev libcli11-dev
  libjpeg-dev libimagequant-dev pngquant libvips-dev libstb-dev
  libvips42 libheif1
  libheif-examples webp libavif-bin libjpeg-turbo-progs libvips-tools
  icc-profiles-free colord-data
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  dosbox xvfb xdotool imagemagick python3-pil
  chromium
  emscripten binaryen dpkg-dev lintian
  clang libclang-rt-14-dev
)
# A Node.js from elsewhere (with its own npm) is kept; Debian's is added only when there is none.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
# `deps.sh figures`: the sample photographs and artwork of the import figures as well.
if [ "${1:-}" = figures ]; then
	packages+=(python3-skimage desktop-base)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# node_modules is current when it was installed from this very lockfile.
if ! cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then
  echo "installing npm packages from package-lock.json"
  npm ci --no-audit --no-fund </dev/null
  cp package-lock.json node_modules/.installed-lock.json
fi
