// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SPLASH_PICTURE_BLOCK_H
#define SPLASH_PICTURE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_read.h"
#include "picture_rules.h"

namespace picture
{

// Reads and checks a block file; what is wrong with it is a FileError.
Block read_block(const std::string &path);
// The same check over bytes already read; `name` is the input as messages name it.
Block parse_block(const std::string &name, const std::vector<std::uint8_t> &bytes);
void write_block(const std::string &path, const Block &block);

} // namespace picture

#endif
