// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_commands.hpp - the catalogue of the library's commands: one row per
 * ioctl number of kelo_ap.h, read by the tools, the fuzzers and the tests.
 *
 * A unit test holds the library to exactly these rows: it answers each
 * number here and refuses every other number of its type, copies exactly
 * the argument size, and waits for the board lock where the row says so.
 * A new command is a new row here, or that test fails.
 */
#ifndef KELO_COMMANDS_HPP
#define KELO_COMMANDS_HPP

#include "kelo_ap.h"

namespace kelo {

struct command_info {
	kelo_u32 number;
	const char *name;	/* the number's name without KELO_, lower case */
	kelo_u32 arg_size;	/* bytes the command copies in or out */
	bool board_lock;	/* every call waits for the board lock */
};

constexpr command_info commands[] = {
	{ KELO_GPIO, "gpio", sizeof(kelo_gpio_s), false },
	/* Modes 1 and 2 take the board lock for the controller's frame, 98 and 99 never. */
	{ KELO_WDT, "wdt", sizeof(kelo_u32), false },
	{ KELO_MCU_INFO, "mcu_info", sizeof(mcu_info_s), true },
	{ KELO_I2C_SCAN, "i2c_scan", sizeof(kelo_u32), true },
	{ KELO_REG114_LO, "reg114_lo", sizeof(kelo_u32), true },
	{ KELO_REG114_HI, "reg114_hi", sizeof(kelo_u32), true },
};
constexpr int command_count = int(sizeof(commands) / sizeof(commands[0]));

/* The row of a number; nullptr for a number the library does not take. */
constexpr const command_info *command_of(kelo_u32 number)
{
	for (const command_info &c : commands)
		if (c.number == number)
			return &c;
	return nullptr;
}

constexpr bool command_names_eq(const char *a, const char *b)
{
	while (*a && *a == *b) {
		a++;
		b++;
	}
	return *a == *b;
}

/* Numbers and names distinct; every number of the library's type, its size field the row's. */
constexpr bool commands_well_formed()
{
	for (const command_info &a : commands) {
		if (KELO_IOC_TYPE_OF(a.number) != KELO_IOC_TYPE ||
		    KELO_IOC_SIZE(a.number) != a.arg_size || command_of(a.number) != &a)
			return false;
		for (const command_info &b : commands)
			if (&a != &b && command_names_eq(a.name, b.name))
				return false;
	}
	return true;
}
static_assert(commands_well_formed(), "one row per command, numbers and names distinct");

} // namespace kelo

#endif /* KELO_COMMANDS_HPP */
