// SPDX-License-Identifier: GPL-2.0
/*
 * test_lifetime.cpp - a board's lifetime as the library keeps it, with a
 * host that does not serialise its ioctl against unbind: unbind returns
 * only once no command of the board is in the library, and no host
 * operation is called for the board after that; one board's bind and
 * unbind never wait for another board's tick.
 */
#include <atomic>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "guest_fixture.h"

namespace {

class unserialised_test : public board_test {
protected:
	void SetUp() override
	{
		board_test::SetUp();
		b.set_ioctl_unserialised(true);
		calls_before = b.rec("calls_unbound");
	}
	void TearDown() override
	{
		b.set_ioctl_unserialised(false);
		if (!b.bound())
			b.bind();
		board_test::TearDown();
	}

	long long calls_before = 0;
};

long scan(guest::board &own)
{
	std::uint32_t found = 0;
	return own.ioctl(KELO_I2C_SCAN, &found);
}

template <typename Pred>
bool wait_until(Pred done, unsigned int timeout_ms)
{
	for (unsigned int waited = 0; waited < timeout_ms; waited += 2) {
		if (done())
			return true;
		guest::sleep_ms(2);
	}
	return done();
}

/*
 * An unbind in the middle of a scan on a slow bus returns once the scan
 * has left the library: the scan stops early with -ENODEV, no transfer
 * follows, and a later command is refused.
 */
TEST_F(unserialised_test, an_unbind_during_a_slow_scan_waits_for_it)
{
	b.set_xfer_delay_us(5000);
	b.clear_xfers();
	pid_t scanner = guest::spawn_command(b.index(), scan);
	ASSERT_TRUE(wait_until([&] { return b.xfers().size() >= 8; }, 10000)) << "the scan is under way";
	b.unbind();
	std::size_t at_unbind = b.xfers().size();
	EXPECT_EQ(b.rec("calls_unbound"), calls_before) << "a host call after unbind returned";

	EXPECT_EQ(guest::exit_status(scanner), ENODEV) << "the scan was cut short by the unbind";
	EXPECT_LT(at_unbind, 128u);
	EXPECT_EQ(b.xfers().size(), at_unbind) << "no transfer after unbind returned";
	EXPECT_EQ(b.pin_set(9, 1), res_enodev);
	EXPECT_EQ(b.rec("calls_unbound"), calls_before);
}

/* An unbind while a pin command is held inside set-pin returns once it has left. */
TEST_F(unserialised_test, an_unbind_during_a_pin_command_in_set_pin_waits_for_it)
{
	b.set_setpin_delay_ms(1000);
	pid_t pin = guest::spawn_command(b.index(), [](guest::board &own) { return own.pin_set(9, 1); });
	ASSERT_TRUE(wait_until([&] { return b.rec("in_setpin") == 1; }, 10000)) << "the command is inside set-pin";
	b.unbind();
	EXPECT_EQ(b.rec("in_setpin"), 0) << "unbind returned with the command inside set-pin";
	EXPECT_EQ(b.rec("calls_unbound"), calls_before);
	EXPECT_EQ(guest::exit_status(pin), 0);
	EXPECT_EQ(b.rec("calls_unbound"), calls_before);
}

/*
 * Board 0's tick is held in set-pin for 2 s and its unbind waits for it;
 * meanwhile board 1 unbinds and binds again: it waits for neither.
 */
TEST(board_lifetime, one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick)
{
	guest::board held(0), other(1);
	held.reset();
	other.reset();
	held.set_setpin_delay_ms(2000);
	ASSERT_EQ(held.wdt(KELO_WDT_KICK), 0);
	ASSERT_TRUE(wait_until([&] { return held.rec("in_setpin") == 1; }, 5000)) << "board 0's tick is inside set-pin";

	std::atomic<pid_t> tid{ 0 };
	std::atomic<bool> unbound{ false };
	std::thread unbinder([&] {
		tid = pid_t(syscall(SYS_gettid));
		held.unbind();
		unbound = true;
	});
	/* Asleep in the unbind: waiting for the tick (nothing else holds the board). */
	ASSERT_TRUE(wait_until([&] { return tid && guest::task_state(tid) == 'D'; }, 5000));

	std::uint64_t t0 = guest::now_us();
	other.unbind();
	other.bind();
	std::uint64_t took_us = guest::now_us() - t0;
	bool first = !unbound;
	unbinder.join();
	EXPECT_TRUE(first) << "board 1's unbind and bind returned only after board 0's unbind";
	std::printf("board 1: unbind and bind in %.1f ms while board 0's unbind waited\n", took_us / 1000.0);
	EXPECT_TRUE(other.bound());

	held.set_setpin_delay_ms(0);
	held.reset();
	other.reset();
}

} // namespace
