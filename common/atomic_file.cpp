// SPDX-License-Identifier: GPL-3.0-or-later
#include "atomic_file.h"

#include "file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

[[noreturn]] void cannot_write(const std::string &path, int err)
{
	throw std::runtime_error(path + ": cannot write: " + std::strerror(err));
}

// Every byte to `fd`, or the error number of the failure.
int write_all(int fd, const std::vector<std::uint8_t> &bytes)
{
	for (std::size_t done = 0; done < bytes.size();) {
		ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return n < 0 ? errno : EIO;
		done += std::size_t(n);
	}
	return 0;
}

// The file a link names, so that the rename replaces it rather than the link: /dev/stdout
// redirected to a file is that file.
std::string followed(const std::string &path)
{
	char *real = realpath(path.c_str(), nullptr);
	if (!real)
		return path;
	std::string target = real;
	std::free(real);
	return target;
}

// Standard output in one go, the whole result being known: a regular file behind it is cut
// back to where it stood if the writing fails part-way.
void write_standard_output(const std::vector<std::uint8_t> &bytes)
{
	struct stat st;
	off_t start = -1;
	if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode))
		start = (fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND)
		            ? st.st_size
		            : lseek(STDOUT_FILENO, 0, SEEK_CUR);
	if (int err = write_all(STDOUT_FILENO, bytes)) {
		if (start >= 0 && ftruncate(STDOUT_FILENO, start) == 0)
			lseek(STDOUT_FILENO, start, SEEK_SET);
		cannot_write(output_name(standard_stream), err);
	}
}

} // namespace

std::string output_name(const std::string &path)
{
	return path == standard_stream ? "standard output" : path;
}

void write_file_atomically(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
	if (path == standard_stream)
		return write_standard_output(bytes);
	std::string target = followed(path);
	struct stat st;
	const bool exists = stat(target.c_str(), &st) == 0;
	const bool replacing = exists && S_ISREG(st.st_mode);
	if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
		int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
		if (fd < 0)
			cannot_write(path, errno);
		int err = write_all(fd, bytes);
		if (::close(fd) != 0 && err == 0)
			err = errno;
		if (err != 0)
			cannot_write(path, err);
		return;
	}
	std::string temp = target + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if (fd < 0)
		cannot_write(path, errno);
	if (int err = write_all(fd, bytes)) {
		::close(fd);
		::unlink(temp.c_str());
		cannot_write(path, err);
	}
	// mkstemp makes the file 0600: a file replaced keeps its own mode, a new one is as
	// readable as any other file made here.
	mode_t mode = st.st_mode & 07777;
	if (!replacing) {
		mode_t mask = umask(0);
		umask(mask);
		mode = 0666 & ~mask;
	}
	if (fchmod(fd, mode) != 0 || ::close(fd) != 0 ||
	    std::rename(temp.c_str(), target.c_str()) != 0) {
		int err = errno;
		::unlink(temp.c_str());
		cannot_write(path, err);
	}
}
