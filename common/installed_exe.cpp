// SPDX-License-Identifier: GPL-3.0-or-later
#include "installed_exe.h"

#include <climits>
#include <string>
#include <unistd.h>

// Works on path text alone and checks no file: /usr/bin/tool gives /usr/share/splash/SPLASH.EXE,
// and a miss is for the caller to report.
std::string default_splash_exe(const char *argv0)
{
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	// readlink adds no terminating zero, so n gives the length; argv0 serves only when the link
	// yields nothing.
	std::string tool = n > 0 ? std::string(self, std::size_t(n)) : std::string(argv0);
	std::size_t slash = tool.rfind('/');
	std::string bin = slash == std::string::npos ? "." : tool.substr(0, slash);
	std::size_t up = bin.rfind('/');
	std::string prefix = up == std::string::npos ? bin + "/.." : bin.substr(0, up);
	return (prefix.empty() ? "" : prefix) + "/" + installed_exe;
}

std::string no_splash_exe(const std::string &looked_for)
{
	return "cannot find SPLASH.EXE: it is not at " + looked_for +
	       ", where this program looks beside itself; name the program to run";
}
