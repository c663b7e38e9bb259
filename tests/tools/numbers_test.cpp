// SPDX-License-Identifier: GPL-2.0
/*
 * The tools' one number parser: counts decimal and never octal, raw values
 * decimal or 0x-hex, nothing else taken.
 */
#include <gtest/gtest.h>

#include "numbers.hpp"

namespace {

// Runs kelo::parse_count and kelo::parse_raw over one table of texts, each row saying for both
// parsers whether the text is taken and which value results. A value column matters only where its
// flag is true; the zeros beside a false flag are never compared. The other test passes an upper
// limit as third argument.
struct number_row {
	const char *text;
	bool count_ok;
	unsigned count;
	bool raw_ok;
	unsigned raw;
};

const number_row number_tbl[] = {
	{ "0", true, 0, true, 0 },
	{ "7", true, 7, true, 7 },
	{ "010", true, 10, true, 10 },	/* never octal */
	{ "08", true, 8, true, 8 },	/* not an octal digit, and no error for it */
	{ "0000000000000000000012", true, 12, true, 12 },
	{ "4294967295", true, 4294967295u, true, 4294967295u },
	{ "4294967296", false, 0, false, 0 },
	{ "99999999999999999999999", false, 0, false, 0 },
	{ "0x10", false, 0, true, 16 },
	{ "0X1f", false, 0, true, 31 },
	{ "0xFFFFFFFF", false, 0, true, 0xFFFFFFFFu },
	{ "0x100000000", false, 0, false, 0 },
	{ "0x", false, 0, false, 0 },
	{ "0xg", false, 0, false, 0 },
	{ "x10", false, 0, false, 0 },
	{ "", false, 0, false, 0 },
	{ "-1", false, 0, false, 0 },
	{ "+1", false, 0, false, 0 },
	{ " 1", false, 0, false, 0 },
	{ "1 ", false, 0, false, 0 },
	{ "1.0", false, 0, false, 0 },
	{ "1e3", false, 0, false, 0 },
	{ "0b1", false, 0, false, 0 },
	{ "12abc", false, 0, false, 0 },
};

TEST(numbers, counts_are_decimal_and_raw_values_decimal_or_hex)
{
	for (const number_row &r : number_tbl) {
		SCOPED_TRACE(std::string("'") + r.text + "'");
		// No row yields 12345, so a parser that stored anything while refusing a text would show.
		unsigned v = 12345;
		EXPECT_EQ(kelo::parse_count(r.text, &v), r.count_ok);
		EXPECT_EQ(v, r.count_ok ? r.count : 12345u) << "a refused number leaves the value alone";
		// Needed because an accepted count has replaced the marker: after "7" v is 7, and a
		// parse_raw that returned true without storing would go unnoticed.
		v = 12345;
		EXPECT_EQ(kelo::parse_raw(r.text, &v), r.raw_ok);
		EXPECT_EQ(v, r.raw_ok ? r.raw : 12345u);
	}
}

TEST(numbers, a_limit_refuses_what_lies_above_it)
{
	unsigned v = 0;
	// The limit itself is still accepted: 8 passes with a limit of 8, 9 does not.
	EXPECT_TRUE(kelo::parse_count("8", &v, 8));
	EXPECT_EQ(v, 8u);
	EXPECT_FALSE(kelo::parse_count("9", &v, 8));
	EXPECT_FALSE(kelo::parse_count("0009", &v, 8));
	EXPECT_TRUE(kelo::parse_raw("0x7f", &v, 0x7F));
	EXPECT_EQ(v, 0x7Fu);
	// 0x80 is 128, one above 0x7F, so both notations of the same number are refused.
	EXPECT_FALSE(kelo::parse_raw("0x80", &v, 0x7F));
	EXPECT_FALSE(kelo::parse_raw("128", &v, 0x7F));
}

} // namespace
