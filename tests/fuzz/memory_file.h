// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzzer's bytes as a file the picture code can open by name, held in memory.
#ifndef SPLASH_FUZZ_MEMORY_FILE_H
#define SPLASH_FUZZ_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// A memory file holding the bytes, closed when it goes; its path is empty when none was made.
class MemoryFile
{
      public:
	MemoryFile(const std::uint8_t *data, std::size_t size)
	    : fd_(memfd_create("picture", MFD_CLOEXEC))
	{
		for (std::size_t done = 0; fd_ >= 0 && done < size;) {
			ssize_t n = write(fd_, data + done, size - done);
			if (n <= 0)
				break;
			done += std::size_t(n);
		}
	}
	~MemoryFile()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	MemoryFile(const MemoryFile &) = delete;
	MemoryFile &operator=(const MemoryFile &) = delete;
	std::string path() const
	{
		return fd_ < 0 ? "" : "/proc/self/fd/" + std::to_string(fd_);
	}

      private:
	int fd_;
};

#endif
