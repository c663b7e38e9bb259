// SPDX-License-Identifier: GPL-2.0
/*
 * misuse_cases.h - the library when its callers misbehave, as both test
 * worlds check it on a bound test_board (test_board.h) with kicking off: a
 * register update whose read does not complete, callers killed while they
 * wait for the board lock (controller modes among them), and kick modes
 * and pins that do not wait for it. The unit suite runs the cases over the
 * simulated host, the guest suite over kelo_simhost.
 */
#ifndef KELO_MISUSE_CASES_H
#define KELO_MISUSE_CASES_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelo_commands.hpp"
#include "pin_oracle.h"
#include "test_board.h"
#include "test_results.h"

namespace misuse_cases {

constexpr kelo_u16 reg114 = 0x114;
constexpr unsigned regblock_addr7 = 0x44;
/* A waiter not seen waiting while the lock was held is tried again, this often. */
constexpr int kill_tries = 3;

/*
 * The read of the read-modify-write is a transfer of two messages: one
 * that fails, or completes fewer than its two messages (the reply never
 * came), sends no write and returns -EIO.
 */
inline void a_field_command_whose_read_did_not_complete_writes_nothing(test_board &b)
{
	for (int result : { -5, 0, 1 }) {
		SCOPED_TRACE(testing::Message() << "the read returns " << result);
		b.set_reg(reg114, 0xffffffff);
		b.add_fault("result", regblock_addr7, result);
		b.forget();
		for (kelo_u32 number : { kelo_u32(KELO_REG114_LO), kelo_u32(KELO_REG114_HI) }) {
			unsigned char arg[test_board::arg_room] = {};
			kelo_u32 two = 2;
			std::memcpy(arg, &two, sizeof(two));
			EXPECT_EQ(b.command(number, arg), res_eio);
		}
		EXPECT_EQ(b.take_transfer_sizes(), (std::vector<int>{ 2, 2 })) << "the two reads, no write";
		b.clear_faults();
		EXPECT_EQ(b.reg(reg114), 0xffffffffu);
	}
}

/*
 * A try of number by a caller killed while it waits for the held lock.
 * Returns whether the try counts (see test_board::killed_wait); a try
 * that counts did nothing: no transfer, log line or copy back.
 */
inline bool killed_waiter_did_nothing(test_board &b, kelo_u32 number, const void *arg)
{
	b.forget();
	if (!b.hold_board_lock()) {
		ADD_FAILURE() << "could not hold the board lock";
		return false;
	}
	test_board::killed_wait w = b.kill_a_waiter(number, arg);
	long copies;
	bool seen_copies = b.take_copies_to_user(&copies);
	b.release_board_lock();
	if (!w.counts)
		return false;
	EXPECT_TRUE(w.gave_up) << "the waiter did not end at the kill";
	EXPECT_EQ(b.take_transfers(), 0u) << "a killed waiter's command reached the bus";
	EXPECT_EQ(b.take_log(), "");
	if (seen_copies) {
		EXPECT_EQ(copies, 0) << "nothing copied back";
	}
	return true;
}

/* Every command that waits for the board lock, killed there, does no work. */
inline void a_killed_waiter_does_no_bus_work(test_board &b)
{
	b.set_reg(reg114, 0xffffffff);
	for (const kelo::command_info &c : kelo::commands) {
		if (!c.board_lock)
			continue;
		SCOPED_TRACE(c.name);
		unsigned char arg[test_board::arg_room];
		test_board::valid_arg(c.number, arg);
		int counted = 0;
		for (int t = 0; t < kill_tries && !counted; t++)
			counted += killed_waiter_did_nothing(b, c.number, arg);
		EXPECT_EQ(counted, 1) << "the waiter was never seen waiting while the lock was held";
	}
	EXPECT_EQ(b.reg(reg114), 0xffffffffu) << "a killed field command wrote the register";
}

/*
 * Modes 1 and 2 switch kicking and tell the controller together, under
 * the lock: one killed while it waits for the lock changes neither. Once
 * the lock is free, the same mode does both with one frame.
 */
inline void a_killed_controller_mode_changes_neither_kicking_nor_the_controller(test_board &b)
{
	struct row {
		kelo_u32 before;	/* the mode the board is in */
		kelo_u32 killed;	/* the mode whose caller is killed */
	};
	for (row r : { row{ KELO_WDT_OFF, KELO_WDT_ON }, row{ KELO_WDT_ON, KELO_WDT_OFF } }) {
		SCOPED_TRACE(testing::Message() << "mode " << r.killed);
		ASSERT_EQ(b.wdt(r.before), 0);
		const kelo_u32 flag = b.wdt_flag();
		const test_board::controller_state ctl = b.controller();
		unsigned char arg[test_board::arg_room] = {};
		std::memcpy(arg, &r.killed, sizeof(r.killed));
		int counted = 0;
		for (int t = 0; t < kill_tries && !counted; t++) {
			if (!killed_waiter_did_nothing(b, KELO_WDT, arg))
				continue;
			counted++;
			EXPECT_EQ(b.wdt_flag(), flag) << "kicking as before";
			EXPECT_EQ(b.controller().wdt_on, ctl.wdt_on);
			EXPECT_EQ(b.controller().wdt_commands, ctl.wdt_commands) << "the controller untold";
		}
		EXPECT_EQ(counted, 1) << "the waiter was never seen waiting while the lock was held";

		b.forget();
		const bool on = r.killed == KELO_WDT_ON;
		EXPECT_EQ(b.wdt(r.killed), 0);
		EXPECT_EQ(b.wdt_flag(), on ? 1u : 0u);
		EXPECT_EQ(b.controller().wdt_on, on);
		EXPECT_EQ(b.controller().wdt_commands, ctl.wdt_commands + 1);
		EXPECT_EQ(b.take_transfers(), 1u);
	}
	EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
}

/*
 * The kick modes, an unknown mode (logged) and a pin drive need no board
 * lock: they return while another caller holds it, and use no bus.
 */
inline void kick_modes_and_pins_do_not_wait_for_the_bus(test_board &b)
{
	const kelo_u32 bit = 1u << pin_oracle_table[0].line;
	b.set_levels(0);
	b.forget();
	ASSERT_TRUE(b.hold_board_lock());
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), 0);
	EXPECT_EQ(b.wdt_flag(), 1u);
	EXPECT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
	EXPECT_EQ(b.wdt_flag(), 0u);
	EXPECT_EQ(b.wdt(5), 0);
	kelo_gpio_s rec = { KELO_GPIO_SET, 0, 1 };
	EXPECT_EQ(b.gpio(&rec), 0);
	EXPECT_EQ(b.levels() & bit, bit);
	bool held;
	if (b.board_lock_still_held(&held)) {
		EXPECT_TRUE(held) << "they returned only once the holder let go";
	}
	b.release_board_lock();
	EXPECT_EQ(b.take_log(), "KELO_WDT not support cmd 0x5 \n");
	EXPECT_EQ(b.take_transfers(), 0u);
}

} // namespace misuse_cases

#endif /* KELO_MISUSE_CASES_H */
