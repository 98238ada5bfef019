#ifndef SPLASH_COMMON_FILE_READ_H
#define SPLASH_COMMON_FILE_READ_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A problem with one file, already worded as "FILE: what is wrong".
class FileError : public std::runtime_error
{
      public:
	FileError(const std::string &path, const std::string &problem);
};

// The whole file; a missing file, a directory or a read error is a FileError.
std::vector<std::uint8_t> read_whole_file(const std::string &path);

#endif
