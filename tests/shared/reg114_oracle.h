// SPDX-License-Identifier: GPL-2.0
/*
 * reg114_oracle.h - register 0x114 as a field update leaves it, written out
 * apart from the library, so that a fault in its read-modify-write is not
 * copied into what the stress tests and the fuzzers expect.
 *
 * Setting field lo (hi) to v puts v's low four bits into bits 0-3 (16-19),
 * clears bit 7 (23) with them, and keeps every other bit.
 */
#ifndef KELO_REG114_ORACLE_H
#define KELO_REG114_ORACLE_H

#include "kelo_ap.h"

constexpr kelo_u16 reg114 = 0x114;

/* The bits a field update keeps. */
constexpr kelo_u32 reg114_keep(bool hi)
{
	return hi ? 0xFF70FFFFu : 0xFFFFFF70u;
}

/* The register after field lo or hi of reg is set to v. */
constexpr kelo_u32 reg114_after(kelo_u32 reg, bool hi, kelo_u32 v)
{
	return (reg & reg114_keep(hi)) | ((v & 0xFu) << (hi ? 16 : 0));
}

/* A field with the bit that is cleared along with it (7, or 23). */
constexpr kelo_u32 reg114_field(kelo_u32 reg, bool hi)
{
	return (reg >> (hi ? 16 : 0)) & 0x8Fu;
}

static_assert(reg114_after(0xFFFFFFFFu, false, 0x15) == 0xFFFFFF75u, "lo: bits 0-3 and 7");
static_assert(reg114_after(0xFFFFFFFFu, true, 0) == 0xFF70FFFFu, "hi: bits 16-19 and 23");

#endif /* KELO_REG114_ORACLE_H */
