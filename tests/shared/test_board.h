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
#include <cstring>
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

	/* ---- a board's lifetime (lifetime_cases.h) ---- */

	/* Unbinds the board: commands for it then get ENODEV from the library or the host. */
	virtual void unbind() = 0;
	/* Where the host can hold a call of the library: in a transfer, or in set-pin after the drive. */
	enum class host_op { transfer, set_pin };
	/*
	 * The board's next call of op stays in the host until release(): a
	 * gate in the unit world, in the guest a delay (set-pin 2 s, each
	 * transfer 100 ms) that release() ends for the calls after it.
	 */
	virtual void hold(host_op op) = 0;
	/* True once a call is held; false after a bounded wait. */
	virtual bool wait_held() = 0;
	virtual void release() = 0;
	/* Starts command(number, arg) in a caller of its own (a thread; a process in the guest). */
	virtual void start_command(kelo_u32 number, const void *arg) = 0;
	/* Waits for it: its result. */
	virtual long finish_command() = 0;
	/* Starts unbind() in a thread of its own. */
	virtual void start_unbind() = 0;
	/*
	 * True once that unbind is seen waiting for what the library runs for
	 * the board, not returned; false if it returned first or never waited.
	 */
	virtual bool unbind_waiting() = 0;
	virtual bool unbind_returned() = 0;
	virtual void finish_unbind() = 0;
	/* Host operations called for the board after an unbind returned, counted from start_unbind(). */
	virtual long host_calls_after_unbind() = 0;

	/* ---- callers that misbehave (misuse_cases.h) ---- */

	virtual kelo_u32 reg(kelo_u16 r) = 0;
	virtual void set_reg(kelo_u16 r, kelo_u32 v) = 0;
	/* A fault of the board model's table (host/board, fault_kinds) by name, at a 7-bit address. */
	virtual void add_fault(const char *kind, unsigned addr7, int param) = 0;
	virtual void clear_faults() = 0;
	/* The message count of each transfer since the last take (the take of take_transfers). */
	virtual std::vector<int> take_transfer_sizes() = 0;
	/* The board controller's watchdog as the board model keeps it. */
	struct controller_state {
		bool wdt_on;
		int wdt_commands;	/* its switch frames received */
	};
	virtual controller_state controller() = 0;
	/*
	 * Another caller holds the board lock until release_board_lock()
	 * (false if it could not): the test itself in the unit world, whose
	 * commands then have a fatal signal pending so that one waiting for
	 * the lock gives up instead of hanging; a slow scan in the guest.
	 */
	virtual bool hold_board_lock() = 0;
	/* Once the holder is done; the takes after it leave out the holder's own log and transfers. */
	virtual void release_board_lock() = 0;
	/* Whether the holder still holds the lock; false where the world need not tell (the test holds it). */
	virtual bool board_lock_still_held(bool *) { return false; }
	/* A caller of command(number, arg) that waits for the held lock and is killed there. */
	struct killed_wait {
		bool counts;	/* seen waiting for the lock, and ended, while it was held */
		bool gave_up;	/* ended by the kill: -EINTR, or in the guest death by SIGKILL */
	};
	virtual killed_wait kill_a_waiter(kelo_u32 number, const void *arg) = 0;

	/* ---- what the cases share ---- */

	/* Empties what the board has kept, so that a case sees only its own calls. */
	void forget()
	{
		std::vector<int> reads;
		long copies;
		take_pin_drives();
		take_log();
		take_transfers();
		take_pin_reads(&reads);
		take_copies_to_user(&copies);
	}
	/* KELO_WDT with mode: 0 or negative errno. */
	long wdt(kelo_u32 mode)
	{
		unsigned char arg[arg_room] = {};
		std::memcpy(arg, &mode, sizeof(mode));
		return command(KELO_WDT, arg);
	}
	/* An argument every command takes: a readable pin, mode 1, field value 1. */
	static void valid_arg(kelo_u32 number, unsigned char (&arg)[arg_room])
	{
		std::memset(arg, 0, sizeof(arg));
		if (number == KELO_GPIO) {
			kelo_gpio_s pin = { KELO_GPIO_GET, 0, 0 };
			std::memcpy(arg, &pin, sizeof(pin));
		} else {
			kelo_u32 one = 1;
			std::memcpy(arg, &one, sizeof(one));
		}
	}
};

#endif /* KELO_TEST_BOARD_H */
