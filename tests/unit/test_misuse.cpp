// SPDX-License-Identifier: GPL-2.0
/*
 * The library when its callers misbehave: commands for a board that is not
 * bound, and commands that meet the board lock taken while their process
 * is being killed.
 */
#include "fixture.h"
#include "kelo_commands.hpp"
#include "kelo_os.h"
#include "sim_test_board.h"
#include "test_results.h"
#include "unbound_cases.h"

using ::testing::IsEmpty;

namespace {

/* An argument that every command accepts: a readable pin, mode 1, field 1. */
unsigned long valid_arg(unsigned int cmd)
{
	if (cmd == KELO_GPIO)
		return ukern::umem_map_value(kelo_gpio_s{ KELO_GPIO_GET, 0, 0 });
	return ukern::umem_map_value(kelo_u32(1));
}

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

/*
 * A register field command whose read fails, or completes fewer than its
 * two messages (the reply never came), writes nothing and returns -EIO.
 */
TEST_F(kelo_test, a_field_command_whose_read_did_not_complete_writes_nothing)
{
	for (int result : { -5, 0, 1 }) {
		SCOPED_TRACE(result);
		sim_host &h = bound_host(board_setup().reg114(0xFFFFFFFF));
		h.add_fault(0, { board::fault_result, 0x44, result, 0 });
		for (unsigned int cmd : { KELO_REG114_LO, KELO_REG114_HI })
			EXPECT_EQ(h.ioctl(0, cmd, u32_arg(2)), res_eio);
		auto x = h.transfers(0);
		ASSERT_EQ(x.size(), 2u) << "the two reads, no write";
		EXPECT_EQ(x[0].num, 2);
		EXPECT_EQ(x[1].num, 2);
		h.clear_faults(0);
		EXPECT_EQ(h.reg(0, 0x114), 0xFFFFFFFFu);
	}
}

/*
 * The test holds the board lock as another caller would, and the caller
 * has a fatal signal pending: a command that waits for the lock gives up
 * with -EINTR and does nothing; one that needs no lock is not held up.
 */
class board_lock_test : public kelo_test {
protected:
	sim_host &held_board()
	{
		sim_host &h = bound_host(board_setup().reg114(0xFFFFFFFF));
		kelo_os_mutex_lock(&h.dev(0)->kelo_lock);
		ukern::set_fatal_signal(true);
		return h;
	}
	void release(sim_host &h)
	{
		ukern::set_fatal_signal(false);
		kelo_os_mutex_unlock(&h.dev(0)->kelo_lock);
	}
};

TEST_F(board_lock_test, killed_waiter_does_no_bus_work_and_returns_eintr)
{
	sim_host &h = held_board();
	for (const kelo::command_info &c : kelo::commands) {
		if (!c.board_lock)
			continue;
		SCOPED_TRACE(c.name);
		unsigned long arg = valid_arg(c.number);
		EXPECT_EQ(h.ioctl(0, c.number, arg), res_eintr);
		EXPECT_EQ(ukern::umem_get<kelo_u32>(arg), 1u);	/* nothing copied out */
	}
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(log(), "");
	release(h);
	EXPECT_EQ(h.reg(0, 0x114), 0xFFFFFFFFu);
}

TEST_F(board_lock_test, kick_modes_and_pins_do_not_wait_for_the_bus)
{
	sim_host &h = held_board();
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(98)), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 1);
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(99)), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(5)), 0);
	EXPECT_EQ(log(), "KELO_WDT not support cmd 0x5 \n");
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 0, 1)), 0);
	EXPECT_EQ(h.levels(0) & (1u << 20), 1u << 20);
	EXPECT_THAT(h.transfers(0), IsEmpty());
	release(h);
}

/* Modes 1 and 2 switch kicking only with the frame: a killed wait changes neither. */
TEST_F(board_lock_test, a_killed_controller_mode_changes_neither_kicking_nor_the_controller)
{
	sim_host &h = held_board();
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(1)), res_eintr);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	h.dev(0)->wdt_flag = 1;
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(2)), res_eintr);
	EXPECT_EQ(h.dev(0)->wdt_flag, 1);
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(h.mcu(0).wdt_commands, 0);
	release(h);
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(2)), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	EXPECT_EQ(h.transfers(0).size(), 1u);
	EXPECT_EQ(h.mcu(0).wdt_commands, 1);
}

} // namespace
