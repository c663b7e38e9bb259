// SPDX-License-Identifier: GPL-2.0
/*
 * unbound_cases.h - a board that is not bound, as both test worlds check
 * it on a test_board: every command of the catalogue, and a number without
 * a row, that a host hands to the library for an unbound or never bound
 * board is refused with ENODEV before any work (no copy, log, transfer or
 * pin call), and a board bound again serves commands.
 */
#ifndef KELO_UNBOUND_CASES_H
#define KELO_UNBOUND_CASES_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelo_commands.hpp"
#include "test_board.h"
#include "test_results.h"

namespace unbound_cases {

/* KELO_WDT's form, sequence 4: a number without a row, refused the same way. */
constexpr kelo_u32 unknown_command = 0x40046904u;
static_assert(kelo::command_of(unknown_command) == nullptr, "a number without a row");

/* Every command refused before any work, the record's kicking word left at 0. */
inline void expect_every_command_refused(test_board &b)
{
	std::vector<std::pair<const char *, kelo_u32>> numbers;
	for (const kelo::command_info &c : kelo::commands)
		numbers.emplace_back(c.name, c.number);
	numbers.emplace_back("unknown", unknown_command);
	b.forget();
	long copies;
	for (const auto &n : numbers) {
		SCOPED_TRACE(n.first);
		unsigned char arg[test_board::arg_room];
		test_board::valid_arg(n.second, arg);
		unsigned char before[sizeof(arg)];
		std::memcpy(before, arg, sizeof(arg));
		EXPECT_EQ(b.command(n.second, arg), res_enodev);
		EXPECT_EQ(std::memcmp(arg, before, sizeof(arg)), 0) << "nothing copied back";
		EXPECT_EQ(b.take_log(), "");
		EXPECT_EQ(b.take_transfers(), 0u);
		EXPECT_TRUE(b.take_pin_drives().empty());
		if (b.take_copies_to_user(&copies)) {
			EXPECT_EQ(copies, 0);
		}
	}
	EXPECT_EQ(b.wdt_flag(), 0u);
}

/* An unbound board refuses every command, and serves them once bound again. */
inline void an_unbound_board_refuses_every_command(test_board &b)
{
	b.unbind_forwarding();
	expect_every_command_refused(b);
	b.bind();
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), 0) << "bound again, it serves commands";
	EXPECT_EQ(b.wdt_flag(), 1u);
}

/* So does a board whose records were never bound. */
inline void a_never_bound_board_refuses_every_command(test_board &b)
{
	b.never_bound_forwarding();
	expect_every_command_refused(b);
	b.bind();
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), 0) << "bound, it serves commands";
	EXPECT_EQ(b.wdt_flag(), 1u);
}

} // namespace unbound_cases

#endif /* KELO_UNBOUND_CASES_H */
