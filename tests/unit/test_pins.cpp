// SPDX-License-Identifier: GPL-2.0
/* The programmable pins, through the command entry with real user copies. */
#include "fixture.h"
#include "pin_oracle.h"
#include "recording_pins.h"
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

TEST_F(pins_test, read_returns_the_bit_of_the_pins_bridge_line)
{
	for (kelo_u32 pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		SCOPED_TRACE(testing::Message() << "pin " << pin << " line " << r.line);
		for (bool high : { true, false }) {
			set_levels(high ? 1u << r.line : ~(1u << r.line));
			get_lines.clear();
			ukern::log_clear();
			// The filler is neither 0 nor 1, so a value that was not written back shows.
			unsigned long arg = gpio_record(KELO_GPIO_GET, pin, 0x5a5a5a5a);
			if (!r.readable) {
				EXPECT_EQ(gpio(arg), res_efault);
				EXPECT_EQ(log(), "\n PIO " + std::to_string(pin) + " not support input");
				EXPECT_THAT(get_lines, IsEmpty());
				EXPECT_EQ(record(arg).value, 0x5a5a5a5au) << "the record is not written";
				continue;
			}
			EXPECT_EQ(gpio(arg), 0);
			EXPECT_THAT(get_lines, ElementsAre(r.line));
			kelo_gpio_s back = record(arg);
			EXPECT_EQ(back.cmd, kelo_u32(KELO_GPIO_GET));
			EXPECT_EQ(back.num, pin);
			EXPECT_EQ(back.value, high ? 1u : 0u);
			EXPECT_EQ(log(), "");
		}
	}
}

TEST_F(pins_test, drive_sets_the_pins_bridge_line_and_writes_nothing_back)
{
	struct level_row {
		kelo_u32 value;
		int level;
	};
	// Any nonzero value drives high: 256 would become 0 if cut to a byte, and 0x80000000 would
	// fail a signed test for above zero.
	const level_row levels[] = { { 1, 1 }, { 0, 0 }, { 256, 1 }, { 0x80000000, 1 } };
	for (kelo_u32 pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		for (const level_row &l : levels) {
			SCOPED_TRACE(testing::Message() << "pin " << pin << " value " << l.value);
			set_calls.clear();
			ukern::log_clear();
			unsigned long arg = gpio_record(KELO_GPIO_SET, pin, l.value);
			if (!r.drivable) {
				EXPECT_EQ(gpio(arg), res_efault);
				EXPECT_EQ(log(), "\n PIO " + std::to_string(pin) + " not support output");
				EXPECT_THAT(set_calls, IsEmpty());
				continue;
			}
			EXPECT_EQ(gpio(arg), 0);
			EXPECT_THAT(set_calls, ElementsAre(std::pair(r.line, l.level)));
			EXPECT_EQ(record(arg).value, l.value);
			EXPECT_EQ(log(), "");
		}
	}
	// Checked after the whole loop, so it covers refused pins as well as driven ones.
	EXPECT_EQ(ukern::umem_copies().to_user, 0);
}

TEST_F(pins_test, pin_number_is_checked_before_the_sub_command)
{
	struct row {
		kelo_u32 cmd;
		kelo_u32 num;
		const char *line;
	};
	// Where both fields are bad, as in 7 with pin 12, the log names the pin. Pins 3 and 11 are in
	// range, so there the sub-command is reported. The pin is printed signed: 0xffffffff appears
	// as -1, yet it is still refused as too large.
	const row rows[] = {
		{ KELO_GPIO_GET, 12, "\n pio num  12 over" },
		{ KELO_GPIO_SET, 13, "\n pio num  13 over" },
		{ 7, 12, "\n pio num  12 over" },
		{ KELO_GPIO_GET, 0xffffffff, "\n pio num  -1 over" },
		{ KELO_GPIO_SET, 0x80000000, "\n pio num  -2147483648 over" },
		{ 0, 3, "KELO_GPIO not support cmd 0x0 \n" },
		{ 3, 3, "KELO_GPIO not support cmd 0x3 \n" },
		{ 0xdeadbeef, 11, "KELO_GPIO not support cmd 0xdeadbeef \n" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.line);
		ukern::log_clear();
		EXPECT_EQ(gpio(gpio_record(r.cmd, r.num, 1)), res_efault);
		EXPECT_EQ(log(), r.line);
	}
	EXPECT_THAT(get_lines, IsEmpty());
	EXPECT_THAT(set_calls, IsEmpty());
	EXPECT_EQ(ukern::umem_copies().to_user, 0);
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
