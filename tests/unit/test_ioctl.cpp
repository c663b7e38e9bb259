// SPDX-License-Identifier: GPL-2.0
/* The command entry: numbers, copies, results and messages of every command. */
#include "fixture.h"
#include "test_results.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// Sends commands through the ioctl entry with arguments in simulated user memory, whose size and
// access rights each test picks. A command is judged by its result, the bytes copied out, the bus
// transfers and the log; together these also show the order of copying in, bus work and copying
// out when one step fails. The field commands for register 0x114 are checked through a table of
// values before and after. Their failure tests make the read fail and check that no write follows,
// since a write would be built from a value that was never read.
class ioctl_test : public kelo_test {
protected:
	long cmd(unsigned int number, unsigned long arg, int board = 0)
	{
		return host().ioctl(board, number, arg);
	}
	static int count_of(const std::string &text, const std::string &what)
	{
		int n = 0;
		// The search resumes one character after each hit, so overlapping matches count
		// separately.
		for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
			n++;
		return n;
	}
};

/* The command numbers themselves are checked where they are defined, at compile time. */

TEST_F(ioctl_test, numbers_outside_the_table_take_the_default_path)
{
	// Most entries change one part of a valid number. KELO_WDT is 0x40046901: direction in the top
	// bits, then size 4, type 0x69 and sequence 1. Comparing only the low byte would accept
	// several of these, so the whole number has to match.
	const unsigned int numbers[] = {
		0x40046904,	/* KELO_WDT's form, sequence 4 */
		0x40046907,
		0x40086901,	/* KELO_WDT with size 8 */
		0x40006901,	/* size 0 */
		0x80046901,	/* KELO_WDT, other direction */
		0xC0046901,	/* both directions */
		0x00046901,	/* no direction */
		0x40046a01,	/* type 'j' */
		0x40046902,	/* KELO_MCU_INFO written */
		0xC00C6900,	/* KELO_GPIO read-write */
		0x40046900,	/* KELO_GPIO with size 4 */
		0x00000000,
		0xffffffff,
	};
	bound_host();
	for (unsigned int number : numbers) {
		SCOPED_TRACE(testing::Message() << std::hex << number);
		ukern::log_clear();
		// The argument is valid and readable, so the failure can come only from the number, and
		// the copy counters show that it was not touched.
		unsigned long arg = u32_arg(1);
		ukern::copy_counts before = ukern::umem_copies();
		EXPECT_EQ(cmd(number, arg), res_einval);
		char line[64];
		std::snprintf(line, sizeof(line), "kelo_z7_r10_gpio_ioctl not support cmd %x\n", number);
		EXPECT_EQ(log(), line);
		ukern::copy_counts after = ukern::umem_copies();
		EXPECT_EQ(after.from_user, before.from_user) << "arg is not read";
		EXPECT_EQ(after.to_user, before.to_user) << "arg is not written";
	}
	EXPECT_THAT(host().transfers(0), IsEmpty());
	EXPECT_EQ(host().dev(0)->wdt_flag, 0);
}

TEST_F(ioctl_test, open_file_argument_has_no_influence)
{
	sim_host &h = bound_host();
	// Not a usable pointer: any access through it would crash the test, on the known commands as
	// well as on the unknown number below.
	auto *file = reinterpret_cast<struct file *>(0x5a5a5a5a5a5a5a5aul);
	unsigned long arg = gpio_record(KELO_GPIO_SET, 0, 1);
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, arg, file), 0);
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(98), file), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 1);
	EXPECT_EQ(h.ioctl(0, 0x1234, arg, file), res_einval);
	EXPECT_EQ(h.levels(0) & (1u << 20), 1u << 20);
}

/* Addresses from which a 4-byte argument cannot be copied in. */
std::vector<unsigned long> unreadable_u32_args()
{
	// In order: null, an unmapped address, a mapping of only two bytes, a mapping without access,
	// and an address so high that four bytes from it wrap past the end of the address space.
	return { 0, ukern::umem_unmapped, ukern::umem_map(2),
		 ukern::umem_map(4, ukern::prot::none), ~0ul - 1 };
}

TEST_F(ioctl_test, argument_that_cannot_be_copied_in_changes_nothing)
{
	sim_host &h = bound_host(board_setup().reg114(0x12345678));
	for (unsigned int number : { KELO_WDT, KELO_REG114_LO, KELO_REG114_HI }) {
		for (unsigned long arg : unreadable_u32_args()) {
			SCOPED_TRACE(testing::Message() << std::hex << number << " at " << arg);
			// The copy comes before any other work, so a failure leaves the watchdog flag, the
			// register and the bus untouched, and nothing is logged.
			EXPECT_EQ(cmd(number, arg), res_efault);
		}
	}
	EXPECT_EQ(log(), "");
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	EXPECT_EQ(h.reg(0, 0x114), 0x12345678u);
	EXPECT_THAT(h.transfers(0), IsEmpty());
}

TEST_F(ioctl_test, watchdog_mode_is_read_from_a_read_only_argument)
{
	sim_host &h = bound_host();
	// The mode is only an input; a command that also wrote to its argument would fail on this
	// mapping.
	EXPECT_EQ(cmd(KELO_WDT, u32_arg(1, ukern::prot::read_only)), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 1);
	ASSERT_EQ(h.transfers(0).size(), 1u);
	EXPECT_THAT(msg_bytes(h.transfers(0)[0].msgs[0]), ElementsAre(1, 0, 0, 0, 0));
}

TEST_F(ioctl_test, controller_information_is_read_again_and_copied_out_in_record_order)
{
	sim_host &h = bound_host(board_setup().mcu(0x44, 0x0203, 0x55));
	// Changed after the bind, so values kept from an earlier read would show 3 and 2 instead of 6
	// and 7.
	h.board(0).model.mcu.reg11 = 0x0706;
	unsigned long arg = ukern::umem_map(4);
	EXPECT_EQ(cmd(KELO_MCU_INFO, arg), 0);
	kelo_u8 out[4];
	ukern::umem_peek(arg, out, 4);
	EXPECT_THAT(out, ElementsAre(6, 7, 0x55, 0x44)) << "version, reversion, card_id, board_id";
	// Three registers, each with a request and a reply.
	EXPECT_EQ(h.transfers(0).size(), 6u);
	EXPECT_EQ(log(), "\nversion = 6\nreversion = 7\nboard_id = 68\ncard_id = 85\n");
}

TEST_F(ioctl_test, controller_information_copy_out_failure_comes_after_the_read)
{
	sim_host &h = bound_host();
	h.board(0).model.mcu.reg10 = 0x99;
	// Null, a read-only mapping, and a mapping one byte too short for the four-byte record.
	for (unsigned long arg : { 0ul, ukern::umem_map(4, ukern::prot::read_only), ukern::umem_map(3) }) {
		SCOPED_TRACE(arg);
		ukern::log_clear();
		// Reset on each pass, so that finding 0x99 again proves a new controller read took place
		// before the copy failed.
		h.dev(0)->mcu_info.board_id = 0;
		EXPECT_EQ(cmd(KELO_MCU_INFO, arg), res_efault);
		EXPECT_EQ(h.dev(0)->mcu_info.board_id, 0x99);
		EXPECT_THAT(log(), StartsWith("\nversion = "));
	}
}

TEST_F(ioctl_test, controller_information_without_a_bus_record_returns_the_earlier_record)
{
	sim_host &h = bound_host(board_setup().without_bus());
	h.dev(0)->mcu_info = { 1, 2, 3, 4 };
	unsigned long arg = ukern::umem_map(4);
	// The failed read does not fail the command: it returns 0 and hands out the record as it
	// stood.
	EXPECT_EQ(cmd(KELO_MCU_INFO, arg), 0);
	EXPECT_EQ(log(), " get_mcu_info i2c_bus_ptr is null\n");
	kelo_u8 out[4];
	ukern::umem_peek(arg, out, 4);
	EXPECT_THAT(out, ElementsAre(1, 2, 3, 4));
}

TEST_F(ioctl_test, scan_probes_every_even_address_and_counts_the_answers)
{
	// Without the register block only the controller at 0xf0 answers, so the count must be exactly
	// 1.
	sim_host &h = bound_host(board_setup().without_regblock());
	unsigned long arg = u32_arg(0xdead);
	EXPECT_EQ(cmd(KELO_I2C_SCAN, arg), 0);
	EXPECT_EQ(ukern::umem_get<kelo_u32>(arg), 1u);

	auto x = h.transfers(0);
	// The 8-bit addresses 0x00 to 0xfe in steps of two give 128 probes, and probe i reaches bus
	// address i.
	ASSERT_EQ(x.size(), 128u);
	for (int i = 0; i < 128; i++) {
		ASSERT_EQ(x[i].msgs[0].addr, i) << "probe " << i;
		EXPECT_EQ(x[i].msgs[0].len, 0);
	}
	std::string text = log();
	EXPECT_EQ(count_of(text, "Find 0x"), 1);
	// The probe's own message ends without a newline, so the scan's "Find" text continues the same
	// log line.
	EXPECT_EQ(count_of(text, "\nWM addr 0xf0 ,ret= 1 Find 0xf0 dev\n"), 1);
	EXPECT_EQ(count_of(text, "  ERR= -6"), 127);
	EXPECT_THAT(text, StartsWith("\nWM addr 0x 0  ERR= -6\nWM addr 0x 2  ERR= -6"));
	EXPECT_EQ(count_of(text, "\nWM addr 0xfe  ERR= -6"), 1);
}

TEST_F(ioctl_test, scan_finds_the_register_block_too)
{
	bound_host();
	unsigned long arg = ukern::umem_map(4);
	EXPECT_EQ(cmd(KELO_I2C_SCAN, arg), 0);
	EXPECT_EQ(ukern::umem_get<kelo_u32>(arg), 2u);
	EXPECT_EQ(count_of(log(), "Find 0x88 dev\n"), 1);
}

TEST_F(ioctl_test, scan_does_not_count_a_probe_whose_transfer_returns_0)
{
	sim_host &h = bound_host();
	h.add_fault(0, { board::fault_result, 0x78, 0, 0 });
	unsigned long arg = ukern::umem_map(4);
	EXPECT_EQ(cmd(KELO_I2C_SCAN, arg), 0);
	EXPECT_EQ(ukern::umem_get<kelo_u32>(arg), 1u) << "only the register block counts";
	std::string text = log();
	EXPECT_EQ(count_of(text, "\nWM addr 0xf0  ERR= 0"), 1);
	EXPECT_EQ(count_of(text, "Find 0xf0"), 0);
	EXPECT_EQ(count_of(text, "Find 0x88 dev\n"), 1);
}

TEST_F(ioctl_test, scan_copy_out_failure_comes_after_all_probes)
{
	sim_host &h = bound_host();
	// The argument could be read but not written. The count is copied out once, after the last
	// probe, so all 128 transfers still happen.
	EXPECT_EQ(cmd(KELO_I2C_SCAN, u32_arg(0, ukern::prot::read_only)), res_efault);
	EXPECT_EQ(h.transfers(0).size(), 128u);
	EXPECT_EQ(count_of(log(), "\nWM addr"), 128);
}

TEST_F(ioctl_test, scan_without_a_bus_record_counts_nothing)
{
	bound_host(board_setup().without_bus());
	unsigned long arg = u32_arg(77);
	EXPECT_EQ(cmd(KELO_I2C_SCAN, arg), 0);
	// The 77 is overwritten with 0, so the count is delivered even when no probe could run.
	EXPECT_EQ(ukern::umem_get<kelo_u32>(arg), 0u);
	EXPECT_EQ(count_of(log(), " kelo_i2c_poll,bus invaild\n"), 128);
	// Comparing the total length shows that the log holds these 128 messages and nothing else.
	EXPECT_EQ(log().size(), 128 * std::string(" kelo_i2c_poll,bus invaild\n").size());
}

TEST_F(ioctl_test, scan_on_a_bus_that_fails_midway_counts_what_answered_before)
{
	sim_host &h = bound_host();
	/* Everything after the first 0x50 probes fails; the block at 0x44 answered before. */
	h.add_fault(0, { board::fault_result, board::any_addr, -5, 0x50 });
	unsigned long arg = ukern::umem_map(4);
	EXPECT_EQ(cmd(KELO_I2C_SCAN, arg), 0);
	EXPECT_EQ(ukern::umem_get<kelo_u32>(arg), 1u);
	EXPECT_EQ(count_of(log(), "  ERR= -5"), 128 - 0x50);
}

// One field command: the value passed in, and the whole register before and after it.
struct reg114_row {
	const char *name;
	unsigned int number;
	kelo_u32 value;
	kelo_u32 before;
	kelo_u32 after;
};

// The low command replaces bits 0-3 and clears bit 7; the high command does the same with bits
// 16-19 and bit 23. For value 8 on 0xFFFFFFFF, clearing 0x8F gives 0xFFFFFF70, and adding 8 gives
// 0xFFFFFF78. For high value 3, clearing 0x008F0000 gives 0xFF70FFFF and the result is 0xFF73FFFF.
// All other bits must survive.
const reg114_row reg114_rows[] = {
	{ "lo 8 on all ones", KELO_REG114_LO, 8, 0xFFFFFFFF, 0xFFFFFF78 },
	{ "lo 2 on low byte", KELO_REG114_LO, 2, 0x000000FF, 0x00000072 },
	{ "lo 0 clears bit 7", KELO_REG114_LO, 0, 0xFFFFFFFF, 0xFFFFFF70 },
	{ "lo 5 keeps bits 4-6", KELO_REG114_LO, 5, 0x0000007F, 0x00000075 },
	{ "hi 3 on all ones", KELO_REG114_HI, 3, 0xFFFFFFFF, 0xFF73FFFF },
	{ "hi 2 on bits 16-23", KELO_REG114_HI, 2, 0x00FF0000, 0x00720000 },
	{ "hi 0 clears bit 23", KELO_REG114_HI, 0, 0xFFFFFFFF, 0xFF70FFFF },
	{ "hi 8 keeps the low field", KELO_REG114_HI, 8, 0x0000000F, 0x0008000F },
};

class reg114_test : public ioctl_test, public ::testing::WithParamInterface<reg114_row> {};

TEST_P(reg114_test, field_is_set_by_read_modify_write)
{
	const reg114_row &r = GetParam();
	sim_host &h = bound_host(board_setup().reg114(r.before));
	EXPECT_EQ(cmd(r.number, u32_arg(r.value)), 0);
	kelo_u32 got = h.reg(0, 0x114);
	// The exclusive or in the message leaves only the wrong bits set.
	EXPECT_EQ(got, r.after) << std::hex << "differs in bits 0x" << (got ^ r.after);
	auto x = h.transfers(0);
	ASSERT_EQ(x.size(), 2u);
	EXPECT_EQ(x[0].num, 2) << "register read first";
	EXPECT_EQ(x[1].num, 1) << "then the register write";
	EXPECT_EQ(log(), "");
}

INSTANTIATE_TEST_SUITE_P(examples, reg114_test, ::testing::ValuesIn(reg114_rows),
			 [](const auto &info) {
				 std::string n = info.param.name;
				 // GoogleTest accepts only letters, digits and underscores in these names, and
				 // they must be unique, so rows must still differ after the replacement: "lo 5
				 // keeps bits 4-6" becomes "lo_5_keeps_bits_4_6".
				 for (char &c : n)
					 if (!isalnum(static_cast<unsigned char>(c)))
						 c = '_';
				 return n;
			 });

TEST_F(ioctl_test, field_values_above_8_are_refused_without_register_access)
{
	sim_host &h = bound_host(board_setup().reg114(0xFFFFFFFF));
	// 9 is the first value refused, and 15 is refused although it fits into four bits. 16 would
	// turn into 0 if it were masked, and the two largest would pass a signed comparison with 8.
	for (unsigned int number : { KELO_REG114_LO, KELO_REG114_HI })
		for (kelo_u32 value : { 9u, 15u, 16u, 0x80000000u, 0xFFFFFFFFu })
			EXPECT_EQ(cmd(number, u32_arg(value)), res_einval) << std::hex << number << " " << value;
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(log(), "");
	EXPECT_EQ(h.reg(0, 0x114), 0xFFFFFFFFu);
}

TEST_F(ioctl_test, register_commands_without_a_bus_record_decline_with_eio)
{
	bound_host(board_setup().without_bus());
	EXPECT_EQ(cmd(KELO_REG114_LO, u32_arg(3)), res_eio);
	// Only the read's message appears; an attempted write would have logged its own.
	EXPECT_EQ(log(), " cx25821_i2c_read2,bus invaild\n");
}

TEST_F(ioctl_test, register_commands_on_a_failing_bus_write_nothing_and_return_eio)
{
	sim_host &h = bound_host(board_setup().reg114(0xFFFFFFFF));
	h.add_fault(0, { board::fault_result, 0x44, -121, 0 });
	for (unsigned int number : { KELO_REG114_LO, KELO_REG114_HI }) {
		SCOPED_TRACE(number);
		h.clear_transfers(0);
		EXPECT_EQ(cmd(number, u32_arg(1)), res_eio);
		auto xfers = h.transfers(0);
		// The simulator records a failed transfer too, so the read is visible here and a write
		// would be a second record.
		ASSERT_EQ(xfers.size(), 1u);	/* the read, and no write after it */
		EXPECT_EQ(xfers[0].num, 2);
	}
	EXPECT_EQ(h.reg(0, 0x114), 0xFFFFFFFFu);
	EXPECT_EQ(log(), "");
}

/* Register reads (two messages) fail with read_result while it is 0 or less. */
int read_result = 0;

int failing_read_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	// Returns without calling the simulator, so a failed read leaves no record and an empty
	// transfer list means that no write was sent. Single-message transfers pass through, so a
	// write after the failure would be recorded.
	if (num == 2 && read_result <= 0)
		return read_result;
	return sim_host::op_i2c_xfer(adap, msgs, num);
}

TEST_F(ioctl_test, register_commands_write_nothing_after_a_read_that_failed)
{
	sim_host &h = make_host(board_setup().reg114(0xFFFFFFFF));
	h.bind_with(0, failing_read_xfer, sim_host::op_set_gpio, sim_host::op_get_gpio);
	// A result of 0 counts as a failure just like the negative ones.
	for (int result : { 0, -5, -121 }) {
		for (unsigned int number : { KELO_REG114_LO, KELO_REG114_HI }) {
			SCOPED_TRACE(testing::Message() << "result " << result << " cmd " << std::hex << number);
			read_result = result;
			h.clear_transfers(0);
			EXPECT_EQ(cmd(number, u32_arg(2)), res_eio);
			EXPECT_THAT(h.transfers(0), IsEmpty()) << "no write reached the bus";
		}
	}
	EXPECT_EQ(h.reg(0, 0x114), 0xFFFFFFFFu);
	// A positive result lets reads through again on the same bound board, so the earlier failures
	// must not have left it blocked.
	read_result = 1;
	EXPECT_EQ(cmd(KELO_REG114_LO, u32_arg(2)), 0);
	EXPECT_EQ(h.reg(0, 0x114), 0xFFFFFF72u) << "a read that succeeds still updates the field";
}

} // namespace
