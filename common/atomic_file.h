// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_COMMON_ATOMIC_FILE_H
#define SPLASH_COMMON_ATOMIC_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// A regular file (or none yet) is written through a temporary file beside it, renamed over it
// only when complete, so a failure leaves it as it was; a link is followed, so the link stays
// and the file it names is replaced. A device or a FIFO (/dev/stdout, a pipe) is written to as
// it is; "-" is standard output. A file replaced keeps its mode. Throws std::runtime_error
// "PATH: problem".
void write_file_atomically(const std::string &path, const std::vector<std::uint8_t> &bytes);

// How messages name an output `path`: "standard output" for "-".
std::string output_name(const std::string &path);

#endif
