#include "installed_exe.h"

#include <climits>
#include <string>
#include <unistd.h>

std::string default_splash_exe(const char *argv0, const std::string &built)
{
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	std::string tool = n > 0 ? std::string(self, std::size_t(n)) : std::string(argv0);
	std::size_t slash = tool.rfind('/');
	if (slash == std::string::npos)
		return built;
	std::string bin = tool.substr(0, slash);
	std::size_t up = bin.rfind('/');
	std::string beside =
	    (up == std::string::npos ? "." : bin.substr(0, up)) + "/" + installed_exe;
	return access(beside.c_str(), F_OK) == 0 ? beside : built;
}
