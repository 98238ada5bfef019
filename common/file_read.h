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

// The largest input a tool takes: 512 MiB, more than any camera's picture file.
constexpr std::uint64_t max_input_bytes = std::uint64_t(512) << 20;

// "-" is standard input here and standard output to write_file_atomically, as in the other
// Unix tools; a file of that name is "./-".
constexpr const char *standard_stream = "-";

// How messages name `path`: "standard input" for "-".
std::string input_name(const std::string &path);

// An input opened for reading from its start, seekable and of known size: a regular file as
// it is, anything else (a FIFO, stdin, a device) first copied into an unnamed temporary file.
// Whatever is larger than `limit` is refused after reading at most that much.
class InputFile
{
      public:
	explicit InputFile(const std::string &path, std::uint64_t limit = max_input_bytes);
	~InputFile();
	InputFile(const InputFile &) = delete;
	InputFile &operator=(const InputFile &) = delete;

	int fd() const
	{
		return fd_;
	}
	std::uint64_t size() const
	{
		return size_;
	}
	// The input as messages name it.
	const std::string &name() const
	{
		return path_;
	}
	// The whole file in memory; for small files.
	std::vector<std::uint8_t> bytes() const;
	// Up to `n` bytes from `offset`.
	std::vector<std::uint8_t> read_at(std::uint64_t offset, std::size_t n) const;

      private:
	std::string path_;
	int fd_ = -1;
	std::uint64_t size_ = 0;
};

// The whole file, read as InputFile reads it, so a stream is refused past the same limit; a
// missing file, a directory or a read error is a FileError.
std::vector<std::uint8_t> read_whole_file(const std::string &path);

#endif
