// SPDX-License-Identifier: GPL-2.0
/*
 * lcg.h - the tests' random numbers: a small linear congruential sequence,
 * the same on every machine for the same seed, so a failing run repeats.
 */
#ifndef KELO_LCG_H
#define KELO_LCG_H

#include <cstdint>

struct lcg {
	std::uint32_t s;
	/* 0 to n - 1. */
	std::uint32_t below(std::uint32_t n)
	{
		s = s * 1664525u + 1013904223u;
		return (s >> 8) % n;
	}
	std::uint32_t u32() { return below(1u << 16) << 16 | below(1u << 16); }
};

#endif /* KELO_LCG_H */
