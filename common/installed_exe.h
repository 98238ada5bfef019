#ifndef SPLASH_COMMON_INSTALLED_EXE_H
#define SPLASH_COMMON_INSTALLED_EXE_H

#include <string>

// Where `cmake --install` puts SPLASH.EXE, under the prefix the tools go to bin/ of.
constexpr const char *installed_exe = "share/splash/SPLASH.EXE";

// SPLASH.EXE beside an installed tool (PREFIX/share/splash/ for PREFIX/bin/TOOL), else the
// one the build wrote, `built`. `argv0` finds the tool where its own path cannot be read.
std::string default_splash_exe(const char *argv0, const std::string &built);

#endif
