// SPDX-License-Identifier: GPL-2.0
/*
 * numbers.hpp - the one number parser of the tools.
 *
 * Two kinds of number, one rule each:
 * - counts (pins, boards, lines, exit statuses, numbers of transfers) are
 *   decimal, as gpioset's offsets are: "010" is ten, never eight;
 * - raw values (watchdog modes, register values, bus addresses) are decimal
 *   or 0x-hex: "0x10" is sixteen, "010" is ten.
 * A sign, spaces, a suffix or a value above 2^32-1 is no number.
 */
#ifndef KELO_NUMBERS_HPP
#define KELO_NUMBERS_HPP

#include <string>

namespace kelo {

/* Decimal digits only; false if s is none or above max. */
bool parse_count(const std::string &s, unsigned *v, unsigned max = 0xFFFFFFFFu);
/* Decimal digits, or 0x and hex digits; false if s is none or above max. */
bool parse_raw(const std::string &s, unsigned *v, unsigned max = 0xFFFFFFFFu);

} // namespace kelo

#endif /* KELO_NUMBERS_HPP */
