#!/usr/bin/env bash
# Installs what building, testing and running SPLASH needs, from Debian's packages.
# Only missing packages are installed; as root directly, otherwise through sudo.
set -euo pipefail

packages=(
  build-essential cmake binutils
  pkg-config libgtest-dev libgmock-dev
  libpng-dev libunicorn-dev libgif-dev libcli11-dev
  dosbox xvfb xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
