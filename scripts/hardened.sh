#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The host code and tests built as a Debian package build would, with every hardening feature
# on: dpkg-buildflags' CXXFLAGS, CPPFLAGS and LDFLAGS through the environment (stack
# protector, _FORTIFY_SOURCE, format checks, relro, now), the stack clash and control-flow
# protection that this dpkg does not give and newer hardening sets do, and libstdc++'s
# assertions, in BUILD-hardened; run by .ci/run after the plain suite, and by `make hardened`.
#   hardened.sh [PLAIN_BUILD [JOBS [CTEST_ARGUMENT...]]]   (the host, tools and emulated tests
#   unless ctest arguments are given)
set -euo pipefail
cd "$(dirname "$0")/.."
plain=${1:-build}
jobs=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
more="-fstack-clash-protection -fcf-protection -D_GLIBCXX_ASSERTIONS"
export CXXFLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS) $more"
export ASMFLAGS="$(flags CFLAGS) $(flags CPPFLAGS) $more"
export LDFLAGS="$(flags LDFLAGS)"
# CMake takes the environment's flags on a folder's first configure only; the build type
# None adds none of its own, as a package build has it.
rm -f "$plain-hardened/CMakeCache.txt"
exec bash scripts/build_variant.sh "$plain" "$plain-hardened" "$jobs" -DCMAKE_BUILD_TYPE=None -- "$@"
