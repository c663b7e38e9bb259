// SPDX-License-Identifier: GPL-2.0
/*
 * test_pins.cpp - KELO_GPIO through /dev/kelo0: the cases the unit suite
 * runs too (pin_cases.h), every logical pin read and driven against the
 * bridge lines of the board, and every refusal.
 */
#include "guest_fixture.h"
#include "guest_test_board.h"
#include "pin_cases.h"

using pin_test = board_test;

TEST_F(pin_test, read_returns_the_bit_of_the_pins_line)
{
	guest_test_board t(b);
	pin_cases::read_returns_the_bit_of_the_pins_line(t);
}

TEST_F(pin_test, drive_sets_only_the_pins_line)
{
	guest_test_board t(b);
	pin_cases::drive_sets_only_the_pins_line(t);
}

TEST_F(pin_test, refusals_log_their_line_and_return_efault)
{
	guest_test_board t(b);
	pin_cases::refusals_log_their_line_and_return_efault(t);
}
