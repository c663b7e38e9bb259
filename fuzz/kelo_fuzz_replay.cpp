// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_fuzz_replay.cpp - runs fuzz inputs without libFuzzer: every file
 * named, and every file in every directory named, once each. The normal and
 * sanitizer builds replay the seed corpus this way; a crash found by the
 * fuzzer replays the same way under a debugger.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "kelo_fuzz.h"

namespace fs = std::filesystem;

static int replay_file(const fs::path &p)
{
	std::ifstream f(p, std::ios::binary);
	if (!f) {
		std::fprintf(stderr, "kelo_fuzz_replay: %s: cannot open\n", p.c_str());
		return 1;
	}
	std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)),
				       std::istreambuf_iterator<char>());
	kelo_fuzz_run(data.data(), data.size());
	return 0;
}

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: kelo_fuzz_replay FILE|DIR...\n");
		return 2;
	}
	int failed = 0, inputs = 0;
	for (int i = 1; i < argc; i++) {
		fs::path p(argv[i]);
		if (fs::is_directory(p)) {
			for (const auto &e : fs::directory_iterator(p))
				if (e.is_regular_file()) {
					failed += replay_file(e.path());
					inputs++;
				}
		} else {
			failed += replay_file(p);
			inputs++;
		}
	}
	std::printf("kelo_fuzz_replay: inputs=%d unreadable=%d\n", inputs, failed);
	return failed || inputs == 0 ? 1 : 0;
}
