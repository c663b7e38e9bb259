// SPDX-License-Identifier: GPL-2.0
/*
 * The library when its callers misbehave, in the cases both worlds share:
 * commands for a board that is not bound (unbound_cases.h), a register
 * update whose read does not complete, and commands that meet the board
 * lock taken while their process is being killed (misuse_cases.h).
 */
#include <optional>

#include "fixture.h"
#include "misuse_cases.h"
#include "sim_test_board.h"
#include "test_results.h"
#include "unbound_cases.h"

namespace {

using unbound_board_test = kelo_test;

/* The cases the guest suite runs too (unbound_cases.h), over the simulated host. */
TEST_F(unbound_board_test, never_bound_board_refuses_every_command_with_enodev)
{
	sim_host &h = make_host();
	sim_test_board b(h, 0);
	unbound_cases::a_never_bound_board_refuses_every_command(b);
}

TEST_F(unbound_board_test, unbound_board_refuses_every_command_with_enodev)
{
	sim_host &h = make_host(board_setup().reg114(0xFFFFFFFF));
	sim_test_board b(h, 0);
	b.bind();
	unbound_cases::an_unbound_board_refuses_every_command(b);
}

TEST_F(unbound_board_test, unbinding_one_board_leaves_the_other_served)
{
	sim_host &h = bound_host(board_setup().boards(2));
	h.unbind(0);
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(98)), res_enodev);
	EXPECT_EQ(h.ioctl(1, KELO_WDT, u32_arg(98)), 0);
	EXPECT_EQ(h.dev(1)->wdt_flag, 1);
}

/* The cases the guest suite runs too (misuse_cases.h), over the simulated host. */
class misuse_test : public kelo_test {
protected:
	void SetUp() override
	{
		kelo_test::SetUp();
		b_.emplace(make_host(), 0);
		b_->bind();
	}
	void TearDown() override
	{
		b_.reset();
		kelo_test::TearDown();
	}
	sim_test_board &b() { return *b_; }

	std::optional<sim_test_board> b_;
};
using reg_read_test = misuse_test;
using board_lock_test = misuse_test;

TEST_F(reg_read_test, a_field_command_whose_read_did_not_complete_writes_nothing)
{
	misuse_cases::a_field_command_whose_read_did_not_complete_writes_nothing(b());
}

TEST_F(board_lock_test, a_killed_waiter_does_no_bus_work)
{
	misuse_cases::a_killed_waiter_does_no_bus_work(b());
}

TEST_F(board_lock_test, a_killed_controller_mode_changes_neither_kicking_nor_the_controller)
{
	misuse_cases::a_killed_controller_mode_changes_neither_kicking_nor_the_controller(b());
}

TEST_F(board_lock_test, kick_modes_and_pins_do_not_wait_for_the_bus)
{
	misuse_cases::kick_modes_and_pins_do_not_wait_for_the_bus(b());
}

} // namespace
