#ifndef SPLASH_COMMON_ATOMIC_FILE_H
#define SPLASH_COMMON_ATOMIC_FILE_H

#include <cstdint>
#include <string>
#include <vector>

// Writes through a temporary file beside `path`, renamed over it only when complete, so a
// failure leaves whatever was at `path` as it was. Throws std::runtime_error "PATH: problem".
void write_file_atomically(const std::string &path, const std::vector<std::uint8_t> &bytes);

#endif
