#include "file_read.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

FileError::FileError(const std::string &path, const std::string &problem)
    : std::runtime_error(path + ": " + problem)
{
}

std::vector<std::uint8_t> read_whole_file(const std::string &path)
{
	struct stat st;
	if (stat(path.c_str(), &st) != 0)
		throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	if (S_ISDIR(st.st_mode))
		throw FileError(path, "cannot read: is a directory");
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
	std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
	                                std::istreambuf_iterator<char>());
	if (in.bad())
		throw FileError(path, "cannot read");
	return bytes;
}
