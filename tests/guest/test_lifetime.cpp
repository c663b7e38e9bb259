// SPDX-License-Identifier: GPL-2.0
/*
 * test_lifetime.cpp - a board's lifetime as the library keeps it, with a
 * host that does not serialise its ioctl against unbind: the cases the
 * unit suite runs too (lifetime_cases.h), through /dev/kelo0 and
 * /dev/kelo1 and the simulated host's delays and counters.
 */
#include "guest_fixture.h"
#include "guest_test_board.h"
#include "lifetime_cases.h"

namespace {

class unserialised_test : public board_test {
protected:
	void SetUp() override
	{
		board_test::SetUp();
		b.set_ioctl_unserialised(true);
	}
	void TearDown() override
	{
		b.set_ioctl_unserialised(false);
		if (!b.bound())
			b.bind();
		board_test::TearDown();
	}
};

/*
 * A scan on a slow bus, a pin drive held in set-pin and a field command
 * held in its read, each while the board is unbound.
 */
TEST_F(unserialised_test, unbind_waits_for_a_command_inside_a_host_operation)
{
	guest_test_board t(b);
	lifetime_cases::unbind_waits_for_a_command_inside_a_host_operation(t);
}

/* Board 0's tick held in set-pin for 2 s; board 1 unbinds and binds meanwhile. */
TEST(board_lifetime, one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick)
{
	guest::board held(0), other(1);
	held.reset();
	other.reset();
	{
		guest_test_board h(held), o(other);
		lifetime_cases::one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick(h, o);
	}
	held.reset();
	other.reset();
}

} // namespace
