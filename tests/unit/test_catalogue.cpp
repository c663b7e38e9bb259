// SPDX-License-Identifier: GPL-2.0
/*
 * The library against the catalogue of its commands (kelo_commands.hpp):
 * it takes exactly the catalogue's numbers, copies exactly their argument
 * sizes, and waits for the board lock where a row says so. A command added
 * to the library and not to the catalogue, or the other way round, fails
 * here by name.
 */
#include <cstdio>

#include "fixture.h"
#include "kelo_commands.hpp"
#include "kelo_os.h"
#include "test_results.h"

namespace {

constexpr std::size_t arg_room = 64;	/* more than any command copies */

/* An argument that every command takes: pin 0 read, watchdog kick only, field value 1. */
void poke_valid_arg(unsigned long addr, kelo_u32 number)
{
	if (number == KELO_GPIO) {
		kelo_gpio_s rec = { KELO_GPIO_GET, 0, 0 };
		ukern::umem_poke(addr, &rec, sizeof(rec));
		return;
	}
	kelo_u32 v = number == KELO_WDT ? KELO_WDT_KICK : 1;
	ukern::umem_poke(addr, &v, sizeof(v));
}

std::string hex(kelo_u32 v)
{
	char buf[16];
	std::snprintf(buf, sizeof(buf), "0x%08x", v);
	return buf;
}

class catalogue_test : public kelo_test {};

/*
 * Every number of the library's type and its neighbours' (every nr, every
 * direction, the sizes the rows use and a few others): the library answers
 * -EINVAL, its unknown-command path, exactly for the numbers without a row.
 */
TEST_F(catalogue_test, the_library_takes_exactly_the_catalogues_numbers)
{
	sim_host &h = bound_host();
	const kelo_u32 sizes[] = { 0, 1, 2, 4, 8, 12, 16, 0x3FFF };
	int taken = 0;
	for (kelo_u32 type : { KELO_IOC_TYPE - 1, KELO_IOC_TYPE, KELO_IOC_TYPE + 1 })
		for (kelo_u32 dir = 0; dir < 4; dir++)
			for (kelo_u32 size : sizes)
				for (kelo_u32 nr = 0; nr < 256; nr++) {
					kelo_u32 number = KELO_IOC(dir, type, nr, size);
					const kelo::command_info *row = kelo::command_of(number);
					unsigned long arg = ukern::umem_map(arg_room);
					poke_valid_arg(arg, number);
					long ret = h.ioctl(0, number, arg);
					ukern::umem_unmap(arg);
					ukern::log_clear();
					if (row)
						taken++;
					if (row ? ret == res_einval : ret != res_einval)
						ADD_FAILURE() << "number " << hex(number) << " ("
							      << (row ? row->name : "no row") << "): result "
							      << ret << (row ? ", the unknown-command path"
									     : ", not the unknown-command path");
				}
	EXPECT_EQ(taken, kelo::command_count) << "every row met once";
}

/* One byte less than the row's size faults the copy; the row's size is enough. */
TEST_F(catalogue_test, each_command_copies_exactly_its_argument_size)
{
	sim_host &h = bound_host();
	for (const kelo::command_info &c : kelo::commands) {
		SCOPED_TRACE(c.name);
		unsigned long whole = ukern::umem_map(c.arg_size);
		poke_valid_arg(whole, c.number);
		EXPECT_EQ(h.ioctl(0, c.number, whole), 0);
		unsigned long short_by_one = ukern::umem_map(c.arg_size - 1);
		EXPECT_EQ(h.ioctl(0, c.number, short_by_one), res_efault);
		ukern::log_clear();
	}
}

/*
 * The test holds the board lock and the caller has a fatal signal pending:
 * a command whose row says it takes the lock gives up with -EINTR, any
 * other goes through.
 */
TEST_F(catalogue_test, the_rows_that_take_the_board_lock_wait_for_it)
{
	sim_host &h = bound_host();
	kelo_os_mutex_lock(&h.dev(0)->kelo_lock);
	ukern::set_fatal_signal(true);
	for (const kelo::command_info &c : kelo::commands) {
		SCOPED_TRACE(c.name);
		unsigned long arg = ukern::umem_map(arg_room);
		poke_valid_arg(arg, c.number);
		EXPECT_EQ(h.ioctl(0, c.number, arg), c.board_lock ? res_eintr : 0);
	}
	ukern::set_fatal_signal(false);
	kelo_os_mutex_unlock(&h.dev(0)->kelo_lock);
}

} // namespace
