// SPDX-License-Identifier: GPL-2.0
/*
 * lcg.h - the tests' random numbers: a small linear congruential sequence,
 * the same on every machine for the same seed, so a failing run repeats.
 */
#ifndef KELO_LCG_H
#define KELO_LCG_H

#include <cstddef>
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
	/* One of the elements of a, each as likely. */
	template <typename T, std::size_t N>
	const T &pick(const T (&a)[N]) { return a[below(N)]; }
};

#endif /* KELO_LCG_H */
