// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_COMMON_INSTALLED_EXE_H
#define SPLASH_COMMON_INSTALLED_EXE_H

#include <string>

// Where SPLASH.EXE is under the prefix whose bin/ holds the tools: `cmake --install` puts it
// there, and the build tree keeps a copy at the same place beside its tools/.
constexpr const char *installed_exe = "share/splash/SPLASH.EXE";

// SPLASH.EXE for a tool run from PREFIX/bin/ (or the build's tools/): PREFIX/share/splash/,
// found from the tool's own path, so no build's path is compiled in. A tool copied away from
// it gets its own path's place, which does not exist: see no_splash_exe.
std::string default_splash_exe(const char *argv0);

// The message for a default SPLASH.EXE that is not there.
std::string no_splash_exe(const std::string &looked_for);

#endif
