// SPDX-License-Identifier: GPL-2.0
/*
 * numbers.cpp - counts in decimal, raw values in decimal or 0x-hex.
 */
#include "numbers.hpp"

namespace kelo {
namespace {

int digit_value(char ch, unsigned base)
{
	int d = -1;
	if (ch >= '0' && ch <= '9')
		d = ch - '0';
	else if (ch >= 'a' && ch <= 'f')
		d = ch - 'a' + 10;
	else if (ch >= 'A' && ch <= 'F')
		d = ch - 'A' + 10;
	return d >= 0 && unsigned(d) < base ? d : -1;
}

/* s from 'from' on, all digits of base, at least one; no overflow past max. */
bool parse_digits(const std::string &s, std::size_t from, unsigned base, unsigned max,
		  unsigned *v)
{
	if (from >= s.size())
		return false;
	unsigned long long n = 0;
	for (std::size_t i = from; i < s.size(); i++) {
		int d = digit_value(s[i], base);
		if (d < 0)
			return false;
		n = n * base + unsigned(d);
		if (n > max)
			return false;
	}
	*v = unsigned(n);
	return true;
}

} // namespace

bool parse_count(const std::string &s, unsigned *v, unsigned max)
{
	return parse_digits(s, 0, 10, max, v);
}

bool parse_raw(const std::string &s, unsigned *v, unsigned max)
{
	if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		return parse_digits(s, 2, 16, max, v);
	return parse_digits(s, 0, 10, max, v);
}

} // namespace kelo
