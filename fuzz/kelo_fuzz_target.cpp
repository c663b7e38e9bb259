// SPDX-License-Identifier: GPL-2.0
/* kelo_fuzz_target.cpp - libFuzzer entry over the command entry. */
#include "kelo_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	kelo_fuzz_run(data, size);
	return 0;
}
