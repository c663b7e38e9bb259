// SPDX-License-Identifier: GPL-2.0
/*
 * The programmable pins, through the command entry with real user copies:
 * the cases both worlds share, and what only user memory can show (a
 * record that cannot be copied in, or back).
 */
#include "fixture.h"
#include "pin_cases.h"
#include "recording_pins.h"
#include "sim_test_board.h"
#include "test_results.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Binds board 0 with recording set and get operations, sends KELO_GPIO records through the host's
// ioctl, and compares the return code, the lines the recorders saw, the log and the user record
// with what is expected. In the per-pin loops the expected line and the allowed directions come
// from pin_oracle_table. The recorders' lists and the log are shared state: they are emptied after
// the bind, and again inside loops where a case must see only its own calls.
class pins_test : public kelo_test {
protected:
	void SetUp() override
	{
		kelo_test::SetUp();
		make_host().bind_with(0, sim_host::op_i2c_xfer, recording_set, recording_get);
		// Clearing comes after the bind, so nothing the bind logs or does to pins is counted as a
		// command's.
		ukern::log_clear();
		get_lines.clear();
		set_calls.clear();
	}
	long gpio(unsigned long arg) { return host().ioctl(0, KELO_GPIO, arg); }
	kelo_gpio_s record(unsigned long arg) { return ukern::umem_get<kelo_gpio_s>(arg); }
	// Replaces all the levels at once, under the board's lock because the model is shared state.
	void set_levels(kelo_u32 levels)
	{
		std::lock_guard<std::mutex> g(host().board(0).lock);
		host().board(0).model.levels = levels;
	}
};

/* The cases the guest suite runs too (pin_cases.h), over the simulated host. */
TEST_F(pins_test, read_returns_the_bit_of_the_pins_line)
{
	sim_test_board b(host(), 0);
	pin_cases::read_returns_the_bit_of_the_pins_line(b);
}

TEST_F(pins_test, drive_sets_only_the_pins_line)
{
	sim_test_board b(host(), 0);
	pin_cases::drive_sets_only_the_pins_line(b);
}

TEST_F(pins_test, refusals_log_their_line_and_return_efault)
{
	sim_test_board b(host(), 0);
	pin_cases::refusals_log_their_line_and_return_efault(b);
}

TEST_F(pins_test, record_that_cannot_be_copied_in_does_nothing)
{
	unsigned long short_record = ukern::umem_map(8);	/* 4 bytes short */
	const unsigned long args[] = {
		0,
		ukern::umem_unmapped,
		short_record,
		gpio_record(KELO_GPIO_SET, 0, 1, ukern::prot::none),
		~0ul - 5,	/* runs past the top of the address space */
	};
	for (unsigned long arg : args) {
		SCOPED_TRACE(arg);
		EXPECT_EQ(gpio(arg), res_efault);
	}
	EXPECT_EQ(log(), "");
	EXPECT_THAT(get_lines, IsEmpty());
	EXPECT_THAT(set_calls, IsEmpty());
}

TEST_F(pins_test, read_only_record_is_read_then_refused_on_the_copy_back)
{
	set_levels(1u << 20);
	unsigned long arg = gpio_record(KELO_GPIO_GET, 0, 7, ukern::prot::read_only);
	EXPECT_EQ(gpio(arg), res_efault);
	EXPECT_THAT(get_lines, ElementsAre(20));
	EXPECT_EQ(record(arg).value, 7u);
	EXPECT_EQ(log(), "");
}

// A set copies nothing back, so it needs no write access to the record.
TEST_F(pins_test, read_only_record_can_still_drive)
{
	EXPECT_EQ(gpio(gpio_record(KELO_GPIO_SET, 4, 1, ukern::prot::read_only)), 0);
	EXPECT_THAT(set_calls, ElementsAre(std::pair(19, 1)));
}

} // namespace
