// SPDX-License-Identifier: GPL-2.0
/*
 * wdt_modes.cpp - watchdog mode names and numbers.
 */
#include <string>

#include "libkelo_impl.hpp"
#include "numbers.hpp"

namespace kelo {
namespace {

// Translates watchdog modes to names and back through one table, so both directions agree; parsing
// tries the names first, then falls back to a raw number.
struct mode_row {
	unsigned mode;
	const char *name;
};

constexpr mode_row mode_tbl[] = {
	{ KELO_WDT_ON, "on" },
	{ KELO_WDT_OFF, "off" },
	{ KELO_WDT_KICK, "kick" },
	{ KELO_WDT_NOKICK, "nokick" },
};

} // namespace

const char *wdt_mode_name(unsigned mode)
{
	for (const mode_row &r : mode_tbl)
		if (r.mode == mode)
			return r.name;
	return nullptr;
}

bool wdt_mode_parse(const std::string &s, unsigned *mode)
{
	for (const mode_row &r : mode_tbl) {
		if (s == r.name) {
			*mode = r.mode;
			return true;
		}
	}
	// The number need not be in the table: "0x62" gives 98, "5" gives 5.
	return parse_raw(s, mode);
}

} // namespace kelo
