// SPDX-License-Identifier: GPL-3.0-or-later
#include "file_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

FileError::FileError(const std::string &path, const std::string &problem)
    : std::runtime_error(path + ": " + problem)
{
}

namespace
{

std::string mib(std::uint64_t bytes)
{
	// The shift rounds down: 536870912 bytes give "512 MB".
	return std::to_string(bytes >> 20) + " MB";
}

// Where streams are copied: TMPDIR, else /tmp.
std::string temporary_dir()
{
	const char *env = std::getenv("TMPDIR");
	return env && *env ? env : "/tmp";
}

// An unnamed file in TMPDIR: nothing is left behind however the tool ends.
int unnamed_temporary(const std::string &path)
{
	std::string dir = temporary_dir();
	int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (fd < 0) { // a file system without O_TMPFILE
		std::string name = dir + "/picture.XXXXXX";
		fd = mkostemp(name.data(), O_CLOEXEC);
		if (fd >= 0)
			unlink(name.c_str());
	}
	if (fd < 0)
		throw FileError(path,
		                "cannot copy the stream to " + dir + ": " + std::strerror(errno));
	return fd;
}

} // namespace

std::string input_name(const std::string &path)
{
	return path == standard_stream ? "standard input" : path;
}

namespace
{

// Standard input is taken as it stands: a copy of the descriptor, closed like any opened file.
int open_input(const std::string &path)
{
	if (path == standard_stream)
		return fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
	return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

} // namespace

InputFile::InputFile(const std::string &path, std::uint64_t limit, Copy copy)
    : path_(input_name(path))
{
	int in = open_input(path);
	if (in < 0)
		throw FileError(path_, std::string("cannot open: ") + std::strerror(errno));
	struct stat st;
	if (fstat(in, &st) != 0) {
		int err = errno;
		close(in);
		throw FileError(path_, std::string("cannot read: ") + std::strerror(err));
	}
	if (S_ISDIR(st.st_mode)) {
		close(in);
		throw FileError(path_, "cannot read: is a directory");
	}
	// A file redirected to standard input is read from where the shell left it, which is
	// its start unless something read before us.
	if (S_ISREG(st.st_mode) && (path != standard_stream || lseek(in, 0, SEEK_CUR) == 0)) {
		fd_ = in;
		size_ = std::uint64_t(st.st_size);
		if (copy == whole && size_ > limit) {
			close(in);
			fd_ = -1;
			throw FileError(path_, "is " + std::to_string(size_) +
			                           " bytes, over the limit of " + mib(limit));
		}
		return;
	}
	try {
		fd_ = unnamed_temporary(path_);
	} catch (...) {
		close(in);
		throw;
	}
	stream_ = in;
	if (copy == whole) {
		try {
			copy_stream(limit + 1, limit);
		} catch (...) {
			close(fd_);
			throw;
		}
	}
}

// Copied as it comes, in bounded memory, until `upto` bytes or the stream's end; past
// `limit`, refused.
void InputFile::copy_stream(std::uint64_t upto, std::uint64_t limit) const
{
	if (stream_ < 0 || size_ >= upto)
		return;
	// Left unfilled: only what read() gives is ever used.
	const std::size_t chunk_bytes = 1 << 20;
	std::unique_ptr<char[]> chunk(new char[chunk_bytes]);
	auto fail = [&](const std::string &problem) {
		close(stream_);
		stream_ = -1;
		throw FileError(path_, problem);
	};
	while (stream_ >= 0 && size_ < upto) {
		std::size_t want = std::size_t(std::min<std::uint64_t>(chunk_bytes, upto - size_));
		ssize_t n = read(stream_, chunk.get(), want);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			fail(std::string("cannot read: ") + std::strerror(errno));
		if (n == 0) {
			close(stream_);
			stream_ = -1;
			break;
		}
		if (size_ + std::uint64_t(n) > limit)
			fail("is over the limit of " + mib(limit) +
			     ": refused after reading that much");
		for (ssize_t done = 0; done < n;) {
			ssize_t w = pwrite(fd_, chunk.get() + done, std::size_t(n - done),
			                   off_t(size_ + std::uint64_t(done)));
			if (w < 0 && errno == EINTR)
				continue;
			if (w <= 0)
				fail("cannot copy the stream to " + temporary_dir() +
				     " (TMPDIR): " + std::strerror(w < 0 ? errno : EIO) +
				     "; give it as a file");
			done += w;
		}
		size_ += std::uint64_t(n);
	}
}

void InputFile::read_up_to(std::uint64_t bytes) const
{
	copy_stream(bytes, UINT64_MAX);
}

InputFile::~InputFile()
{
	if (fd_ >= 0)
		close(fd_);
	if (stream_ >= 0)
		close(stream_);
}

std::vector<std::uint8_t> InputFile::read_at(std::uint64_t offset, std::size_t n) const
{
	// No more is allocated than the file holds, whatever is asked.
	n = offset >= size_ ? 0 : std::size_t(std::min<std::uint64_t>(n, size_ - offset));
	std::vector<std::uint8_t> bytes(n);
	std::size_t got = 0;
	while (got < n) {
		ssize_t r = pread(fd_, bytes.data() + got, n - got, off_t(offset + got));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			throw FileError(path_, std::string("cannot read: ") + std::strerror(errno));
		if (r == 0)
			break;
		got += std::size_t(r);
	}
	bytes.resize(got);
	return bytes;
}

std::vector<std::uint8_t> InputFile::bytes() const
{
	return read_at(0, std::size_t(size_));
}

std::vector<std::uint8_t> read_whole_file(const std::string &path)
{
	return InputFile(path).bytes();
}
