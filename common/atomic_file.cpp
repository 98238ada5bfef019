#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

[[noreturn]] void cannot_write(const std::string &path, int err)
{
	throw std::runtime_error(path + ": cannot write: " + std::strerror(err));
}

} // namespace

void write_file_atomically(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
	std::string temp = path + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if (fd < 0)
		cannot_write(path, errno);
	const std::uint8_t *p = bytes.data();
	std::size_t left = bytes.size();
	while (left > 0) {
		ssize_t n = ::write(fd, p, left);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			int err = n < 0 ? errno : EIO;
			::close(fd);
			::unlink(temp.c_str());
			cannot_write(path, err);
		}
		p += n;
		left -= static_cast<std::size_t>(n);
	}
	// mkstemp makes the file 0600; the output is as readable as any other file made here.
	mode_t mask = umask(0);
	umask(mask);
	if (fchmod(fd, 0666 & ~mask) != 0 || ::close(fd) != 0 ||
	    std::rename(temp.c_str(), path.c_str()) != 0) {
		int err = errno;
		::unlink(temp.c_str());
		cannot_write(path, err);
	}
}
