// SPDX-License-Identifier: GPL-3.0-or-later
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

// The largest whole file a tool reads into memory (a block, an EXE); pictures have no such
// bound: they are read as far as their header allows.
constexpr std::uint64_t max_input_bytes = std::uint64_t(512) << 20;

// "-" is standard input here and standard output to write_file_atomically, as in the other
// Unix tools; a file of that name is "./-".
constexpr const char *standard_stream = "-";

// How messages name `path`: "standard input" for "-".
std::string input_name(const std::string &path);

// An input opened for reading from its start, seekable: a regular file as it is, anything
// else (a FIFO, stdin, a device) copied into an unnamed temporary file as far as it is read.
// A stream is copied whole when opened, and refused past `limit`; one opened `lazily` is
// copied only as far as read_up_to asks, and the rest is never read.
class InputFile
{
      public:
	enum Copy { whole, lazily };
	explicit InputFile(const std::string &path, std::uint64_t limit = max_input_bytes,
	                   Copy copy = whole);
	~InputFile();
	InputFile(const InputFile &) = delete;
	InputFile &operator=(const InputFile &) = delete;

	int fd() const
	{
		return fd_;
	}
	// Of a stream copied lazily, what has been copied so far.
	std::uint64_t size() const
	{
		return size_;
	}
	// A stream copied lazily: on to its end or to `bytes` in all, whichever comes first.
	void read_up_to(std::uint64_t bytes) const;
	// A stream copied lazily that has more to read.
	bool unread() const
	{
		return stream_ >= 0;
	}
	// The input as messages name it.
	const std::string &name() const
	{
		return path_;
	}
	// The whole file in memory; for small files.
	std::vector<std::uint8_t> bytes() const;
	// Up to `n` bytes from `offset`, of what is copied so far.
	std::vector<std::uint8_t> read_at(std::uint64_t offset, std::size_t n) const;

      private:
	void copy_stream(std::uint64_t upto, std::uint64_t limit) const;

	std::string path_;
	int fd_ = -1;
	// A stream copied lazily keeps its descriptor until its end; its copy grows on reading.
	mutable int stream_ = -1;
	mutable std::uint64_t size_ = 0;
};

// The whole file, read as InputFile reads it, so a stream is refused past the same limit; a
// missing file, a directory or a read error is a FileError.
std::vector<std::uint8_t> read_whole_file(const std::string &path);

#endif
