// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds each file of the given directories (or files) to the fuzz target it is linked with,
// as libFuzzer would: the committed corpus replayed in the normal build and its sanitizers.
//   replay DIR_OR_FILE...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

int main(int argc, char **argv)
{
	namespace fs = std::filesystem;
	std::vector<fs::path> files;
	for (int i = 1; i < argc; i++) {
		if (fs::is_directory(argv[i])) {
			for (const auto &e : fs::directory_iterator(argv[i]))
				if (e.is_regular_file())
					files.push_back(e.path());
		} else {
			files.push_back(argv[i]);
		}
	}
	if (files.empty()) {
		std::fprintf(stderr, "replay: no inputs\n");
		return 2;
	}
	for (const fs::path &f : files) {
		std::ifstream in(f, std::ios::binary);
		std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
		                                std::istreambuf_iterator<char>());
		LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
	}
	std::printf("replay: %zu inputs\n", files.size());
	return 0;
}
