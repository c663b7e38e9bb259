// SPDX-License-Identifier: GPL-2.0
/*
 * test_board.h - a board as the behaviour cases that both test worlds
 * share drive it: the unit suites' simulated host (host/sim, in user
 * space) and the guest suites' kelo_simhost board (a QEMU guest). Each
 * world implements it over its own board (tests/unit/sim_test_board.h,
 * tests/guest/guest_test_board.h); what only one world can see is
 * optional, and a case checks it where the world shows it.
 */
#ifndef KELO_TEST_BOARD_H
#define KELO_TEST_BOARD_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kelo_ap.h"

class test_board {
public:
	virtual ~test_board() = default;

	/* KELO_GPIO on a record holding *rec: 0 or negative errno; *rec as the library left it. */
	virtual long gpio(kelo_gpio_s *rec) = 0;
	/* The bridge's GPIO levels, one bit per line. */
	virtual kelo_u32 levels() = 0;
	virtual void set_levels(kelo_u32 levels) = 0;
	/* The set-pin calls of the library since the last take, as (line, level). */
	virtual std::vector<std::pair<int, int>> take_pin_drives() = 0;
	/* The kernel log since the last take: each record's text and a newline. */
	virtual std::string take_log() = 0;

	/*
	 * Any command number with an argument of arg_room bytes at arg, copied
	 * in before and out after: 0 or negative errno.
	 */
	static constexpr std::size_t arg_room = 64;	/* more than any command copies */
	virtual long command(kelo_u32 number, void *arg) = 0;
	/* Unbinds the board, the host still handing its commands to the library. */
	virtual void unbind_forwarding() = 0;
	/* The same for a board whose records are zero-filled again: never bound, to the library. */
	virtual void never_bound_forwarding() = 0;
	virtual void bind() = 0;
	/* The bus transfers of the library since the last take. */
	virtual std::size_t take_transfers() = 0;
	/* The kicking word of the board's record (1: kicking). */
	virtual kelo_u32 wdt_flag() = 0;

	/* The lines the library read since the last take; false where the world cannot tell. */
	virtual bool take_pin_reads(std::vector<int> *) { return false; }
	/* Copies to user memory since the last take; false where the world cannot tell. */
	virtual bool take_copies_to_user(long *) { return false; }
};

#endif /* KELO_TEST_BOARD_H */
