// SPDX-License-Identifier: GPL-2.0
/*
 * lifetime_cases.h - a board's lifetime as both test worlds check it on a
 * test_board (test_board.h) whose host hands commands to the library
 * without serialising them against unbind: unbind returns only once no
 * command of the board is in the library, and no host operation is called
 * for the board after that; one board's bind and unbind never wait for
 * another board's tick. The unit suite runs the cases over the simulated
 * host in real time, the guest suite over kelo_simhost.
 */
#ifndef KELO_LIFETIME_CASES_H
#define KELO_LIFETIME_CASES_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "kelo_ap.h"
#include "test_board.h"
#include "test_results.h"

namespace lifetime_cases {

/* Polls for a state, a bounded while: a library that never reaches it fails, not hangs. */
template <typename Pred>
bool eventually(Pred done)
{
	auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (!done() && std::chrono::steady_clock::now() < give_up)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	return done();
}

/*
 * A command held by the host in one of its operations, then the board
 * unbound: unbind is seen waiting and returns only after the command left
 * the library, which then calls no host operation for the board; the scan
 * stops at its next probe, the pin and field commands complete, and the
 * command again is refused.
 */
inline void unbind_waits_for_a_command_inside_a_host_operation(test_board &b)
{
	struct row {
		const char *name;
		test_board::host_op at;
		kelo_u32 number;
		bool pin;		/* a KELO_GPIO drive of pin 0, else a u32 argument of 3 */
		long result;		/* of the command, the unbind having begun while it was held */
	};
	const row rows[] = {
		{ "scan inside a probe", test_board::host_op::transfer, KELO_I2C_SCAN, false, res_enodev },
		{ "pin set inside set-pin", test_board::host_op::set_pin, KELO_GPIO, true, 0 },
		{ "field set inside its read", test_board::host_op::transfer, KELO_REG114_LO, false, 0 },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		unsigned char arg[test_board::arg_room] = {};
		if (r.pin) {
			kelo_gpio_s pin = { KELO_GPIO_SET, 0, 1 };
			std::memcpy(arg, &pin, sizeof(pin));
		} else {
			kelo_u32 three = 3;
			std::memcpy(arg, &three, sizeof(three));
		}
		b.hold(r.at);
		b.start_command(r.number, arg);
		if (!b.wait_held()) {
			ADD_FAILURE() << "the command never reached the host";
			b.release();
			b.finish_command();
			continue;
		}
		b.start_unbind();
		EXPECT_TRUE(b.unbind_waiting()) << "unbind returned with a command inside the host";
		b.release();
		EXPECT_EQ(b.finish_command(), r.result);
		b.finish_unbind();
		EXPECT_EQ(b.host_calls_after_unbind(), 0);
		EXPECT_EQ(b.command(r.number, arg), res_enodev);
		EXPECT_EQ(b.host_calls_after_unbind(), 0) << "a refused command called the host";
		b.bind();
	}
}

/*
 * Board held's tick is held inside set-pin and its unbind waits for it;
 * board other unbinds and binds meanwhile, and is done first.
 */
inline void one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick(test_board &held,
									  test_board &other)
{
	held.hold(test_board::host_op::set_pin);
	ASSERT_EQ(held.wdt(KELO_WDT_KICK), 0);
	if (!held.wait_held()) {	/* the first tick, inside set-pin */
		held.release();
		FAIL() << "the tick never reached set-pin";
	}
	held.start_unbind();
	EXPECT_TRUE(held.unbind_waiting()) << "the unbind did not wait for the tick";

	std::atomic<bool> other_done{ false };
	std::thread t([&] {
		other.unbind();
		other.bind();
		other_done = true;
	});
	EXPECT_TRUE(eventually([&] { return other_done.load(); }));
	EXPECT_FALSE(held.unbind_returned()) << "the held board's unbind ended first";
	held.release();
	t.join();
	held.finish_unbind();
	EXPECT_EQ(held.host_calls_after_unbind(), 0) << "the tick called the host after unbind";
	EXPECT_EQ(other.wdt(KELO_WDT_KICK), 0) << "the other board is bound";
	EXPECT_EQ(other.wdt_flag(), 1u);
}

} // namespace lifetime_cases

#endif /* KELO_LIFETIME_CASES_H */
