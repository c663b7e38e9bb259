// SPDX-License-Identifier: GPL-2.0
/* The board's I2C transactions and the controller information read. */
#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Checks the byte layout, clock, timing and results of the board's bus transactions by calling the
// transfer functions directly on a board bound in SetUp. Each transfer leaves a record with its
// messages, the clock period and flags word in force, and its time, and the tests compare these
// records with the function's result and the log. Faults added to the simulated bus make chosen
// addresses fail, stay silent or reply late. The controller information tests build on the same
// setup, since that read is a series of three controller reads.
class i2c_test : public kelo_test {
protected:
	void SetUp() override
	{
		// The base setup has to run before the bind, and bus() relies on the bind having been
		// done.
		kelo_test::SetUp();
		bound_host();
	}
	struct cx25821_i2c *bus() { return host().bus(0); }
	std::vector<board::xfer_record> xfers() { return host().transfers(0); }
};

TEST_F(i2c_test, controller_write_sends_five_bytes_at_the_slow_clock_whatever_len_says)
{
	// The buffer holds eight bytes and the call passes a length of 2, but exactly five bytes must
	// go out, so a caller has to supply at least five readable bytes.
	kelo_u8 data[8] = { 0x01, 0xa2, 0xb3, 0xc4, 0xd5, 0xee, 0xff, 0x11 };
	std::uint64_t start = ukern::now_us();
	// Preset to 1, so that the recorded 0 shows that the write itself clears the flags word.
	bus()->i2c_client.flags = 1;
	EXPECT_EQ(kelo_i2c_write_mcu(bus(), 0xF0, data, 2), 1);
	auto x = xfers();
	ASSERT_EQ(x.size(), 1u);
	ASSERT_EQ(x[0].num, 1);
	EXPECT_EQ(x[0].msgs[0].addr, 0x78);
	EXPECT_EQ(x[0].msgs[0].flags, 0);
	EXPECT_THAT(msg_bytes(x[0].msgs[0]), ElementsAre(0x01, 0xa2, 0xb3, 0xc4, 0xd5));
	// The slow clock applies only while the transfer runs; the bus record must hold the host's
	// period again afterwards, because register transactions use whatever is stored there.
	EXPECT_EQ(x[0].period, 0xFA000000u);
	EXPECT_EQ(x[0].client_flags, 0);
	EXPECT_EQ(bus()->i2c_period, sim_host_period) << "the host's clock is put back";
	EXPECT_EQ(ukern::now_us(), start) << "no wait after a controller write";
}

TEST_F(i2c_test, controller_write_passes_the_transfer_result_on)
{
	host().add_fault(0, { board::fault_result, 0x78, -5, 0 });
	kelo_u8 data[5] = { 2, 0, 0, 0, 0 };
	EXPECT_EQ(kelo_i2c_write_mcu(bus(), 0xF1, data, 5), -5);
	EXPECT_EQ(log(), "");
}

TEST_F(i2c_test, controller_read_requests_then_reads_four_bytes_20ms_later)
{
	// The fifth byte is a guard: four bytes are stored whatever length is passed (1 here), so it
	// must still be 0xaa afterwards. Callers need room for four bytes.
	kelo_u8 data[5] = { 0xaa, 0xaa, 0xaa, 0xaa, 0xaa };
	std::uint64_t start = ukern::now_us();
	bus()->i2c_client.flags = 1;
	EXPECT_EQ(kelo_i2c_read_mcu(bus(), 0xF0, 0x11, data, 1), 0);
	auto x = xfers();
	ASSERT_EQ(x.size(), 2u);
	EXPECT_EQ(x[0].num, 1);
	EXPECT_EQ(x[0].msgs[0].addr, 0x78);
	EXPECT_EQ(x[0].msgs[0].flags, 0);
	// The request has the same five-byte form as a controller write: the register number followed
	// by four zeros.
	EXPECT_THAT(msg_bytes(x[0].msgs[0]), ElementsAre(0x11, 0, 0, 0, 0));
	EXPECT_EQ(x[1].num, 1);
	EXPECT_EQ(x[1].msgs[0].addr, 0x78);
	EXPECT_EQ(x[1].msgs[0].flags, I2C_M_RD);
	EXPECT_EQ(x[1].msgs[0].len, 4);
	EXPECT_EQ(x[0].time_us, start);
	// The gap is measured between the starts of the two transfers; the controller gets this time
	// to prepare its reply.
	EXPECT_EQ(x[1].time_us - x[0].time_us, 20000u);
	for (const auto &r : x) {
		EXPECT_EQ(r.period, 0xFA000000u);
		EXPECT_EQ(r.client_flags, 1) << "the read leaves the flags word alone";
	}
	/* Default controller: version 0x0501 in register 0x11. */
	EXPECT_THAT(data, ElementsAre(0x01, 0x05, 0x00, 0x00, 0xaa));
	EXPECT_EQ(bus()->i2c_period, sim_host_period);
}

TEST_F(i2c_test, a_controller_read_sleeps_20ms_between_request_and_reply)
{
	kelo_u8 data[5] = {};
	ukern::sleep_counts before = ukern::sleeps();
	EXPECT_EQ(kelo_i2c_read_mcu(bus(), 0xF0, 0x11, data, 2), 0);
	// Counting sleeps as well as time tells a sleeping wait from a busy one, which would also move
	// the clock by 20 ms.
	EXPECT_EQ(ukern::sleeps().sleeps - before.sleeps, 1);
	EXPECT_EQ(ukern::sleeps().slept_us - before.slept_us, 20000u);
	std::uint64_t start = ukern::now_us();
	EXPECT_EQ(host().ioctl(0, KELO_MCU_INFO, ukern::umem_map(4)), 0);
	// The counters are still compared with the first snapshot, so 4 is the single read above plus
	// the three reads of the information command.
	EXPECT_EQ(ukern::sleeps().sleeps - before.sleeps, 4) << "one sleep per controller read";
	EXPECT_EQ(ukern::now_us() - start, 60000u) << "the waits stay 3 x 20 ms";
}

TEST_F(i2c_test, controller_read_returns_0_when_nothing_answers)
{
	host().add_fault(0, { board::fault_no_answer, 0x78, 0, 0 });
	kelo_u8 data[5] = { 9, 9, 9, 9, 9 };
	// The transfer results are not passed on: the read returns 0, still attempts the reply after a
	// failed request, and leaves the buffer as it was. A caller can notice silence only through
	// bytes it preset itself.
	EXPECT_EQ(kelo_i2c_read_mcu(bus(), 0xF0, 0x12, data, 1), 0);
	EXPECT_THAT(data, ElementsAre(9, 9, 9, 9, 9));
	EXPECT_EQ(xfers().size(), 2u);
}

TEST_F(i2c_test, probe_tries_an_empty_read_and_logs_the_8bit_address)
{
	struct row {
		kelo_u8 addr;
		int result;
		const char *line;
	};
	const row rows[] = {
		{ 0xF1, 1, "\nWM addr 0xf1 ,ret= 1 " },
		{ 0xF0, 1, "\nWM addr 0xf0 ,ret= 1 " },
		{ 0x02, -6, "\nWM addr 0x 2  ERR= -6" },
		{ 0x89, 1, "\nWM addr 0x89 ,ret= 1 " },	/* register block at 0x44 */
	};
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << int(r.addr));
		ukern::log_clear();
		host().clear_transfers(0);
		// The probe sets the flags word to 1 and leaves it so; resetting it makes each row show
		// that its own probe sets it.
		bus()->i2c_client.flags = 0;
		EXPECT_EQ(kelo_i2c_poll(bus(), r.addr), r.result);
		EXPECT_EQ(log(), r.line);
		auto x = xfers();
		ASSERT_EQ(x.size(), 1u);
		// The probe takes an 8-bit address and drops the lowest bit, so 0xF1 and 0xF0 both reach
		// 0x78, and 0x89 reaches 0x44.
		EXPECT_EQ(x[0].msgs[0].addr, r.addr >> 1);
		EXPECT_EQ(x[0].msgs[0].flags, I2C_M_RD);
		EXPECT_EQ(x[0].msgs[0].len, 0);
		EXPECT_EQ(x[0].client_flags, 1);
		EXPECT_EQ(x[0].period, sim_host_period);
	}
}

TEST_F(i2c_test, probe_whose_transfer_returns_0_is_an_error)
{
	host().add_fault(0, { board::fault_result, 0x78, 0, 0 });
	// The result is handed on unchanged, but only a value above 0 counts as an answer, so 0 is
	// logged in the error form.
	EXPECT_EQ(kelo_i2c_poll(bus(), 0xF0), 0);
	EXPECT_EQ(log(), "\nWM addr 0xf0  ERR= 0");
}

TEST_F(i2c_test, register_write_sends_number_high_first_and_value_little_endian)
{
	bus()->i2c_client.flags = 1;
	EXPECT_EQ(cx25821_i2c_write2(bus(), 0x114, 0x12345678), 1);
	auto x = xfers();
	ASSERT_EQ(x.size(), 1u);
	ASSERT_EQ(x[0].num, 1);
	EXPECT_EQ(x[0].msgs[0].addr, 0x44);
	EXPECT_EQ(x[0].msgs[0].flags, 0);
	// Register 0x0114 goes out as 01 14, while the value 0x12345678 goes out as 78 56 34 12: the
	// two parts use opposite byte orders.
	EXPECT_THAT(msg_bytes(x[0].msgs[0]), ElementsAre(0x01, 0x14, 0x78, 0x56, 0x34, 0x12));
	EXPECT_EQ(x[0].client_flags, 0);
	EXPECT_EQ(x[0].period, sim_host_period);
	EXPECT_EQ(host().reg(0, 0x114), 0x12345678u);
}

TEST_F(i2c_test, register_read_assembles_little_endian_and_stores_the_value)
{
	struct row {
		kelo_u32 reg;
		int expected;
	};
	const row rows[] = { { 0x12345678, 0x12345678 }, { 0x80000001, int(0x80000001) } };
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << std::hex << r.reg);
		host().set_reg(0, 0x114, r.reg);
		host().clear_transfers(0);
		int value = 0;
		EXPECT_EQ(cx25821_i2c_read2(bus(), 0x114, &value), r.expected);
		EXPECT_EQ(value, r.expected);
		auto x = xfers();
		ASSERT_EQ(x.size(), 1u);
		// Number and reply travel as two messages of one transfer, so no other transfer can come
		// between them.
		ASSERT_EQ(x[0].num, 2);
		EXPECT_EQ(x[0].msgs[0].addr, 0x44);
		EXPECT_EQ(x[0].msgs[0].flags, 0);
		EXPECT_THAT(msg_bytes(x[0].msgs[0]), ElementsAre(0x01, 0x14));
		EXPECT_EQ(x[0].msgs[1].addr, 0x44);
		EXPECT_EQ(x[0].msgs[1].flags, I2C_M_RD);
		EXPECT_EQ(x[0].msgs[1].len, 4);
	}
	int top;
	// The register still holds 0x80000001 from the last row. Returned as an int it is negative, so
	// the sign of the return value alone does not tell a failed read from a valid one.
	EXPECT_LT(cx25821_i2c_read2(bus(), 0x114, &top), 0) << "0x80 in the top byte is negative";
}

TEST_F(i2c_test, register_transactions_run_at_the_hosts_clock_and_leave_it_alone)
{
	constexpr kelo_u32 host_clock = 0x00C0FFEE;
	bus()->i2c_period = host_clock;
	int value;
	cx25821_i2c_read2(bus(), 0x114, &value);
	cx25821_i2c_write2(bus(), 0x114, 1);
	ASSERT_EQ(host().ioctl(0, KELO_REG114_LO, ukern::umem_map_value(kelo_u32(3))), 0);
	auto x = xfers();
	// The direct read and write make one transfer each, and the field command adds a read and a
	// write of its own: 1 + 1 + 2 = 4.
	ASSERT_EQ(x.size(), 4u);
	for (const auto &t : x)
		EXPECT_EQ(t.period, host_clock);
	EXPECT_EQ(bus()->i2c_period, host_clock);
}

TEST_F(i2c_test, register_read_that_delivers_nothing_gives_0)
{
	host().set_reg(0, 0x114, 0xdeadbeef);
	host().add_fault(0, { board::fault_short_reply, 0x44, 0, 0 });
	// Starts at 7, so a 0 afterwards shows that the read stored its own zeroed bytes and did not
	// leave the variable alone.
	int value = 7;
	EXPECT_EQ(cx25821_i2c_read2(bus(), 0x114, &value), 0);
	EXPECT_EQ(value, 0);
}

TEST_F(i2c_test, register_read_after_a_probe_runs_with_the_flags_word_at_1)
{
	// Nothing resets the flags word after a probe, and a register read does not touch it either,
	// so the read inherits the 1. Register and controller writes set it back to 0.
	kelo_i2c_poll(bus(), 0xF0);
	int value;
	cx25821_i2c_read2(bus(), 0x114, &value);
	EXPECT_EQ(xfers().back().client_flags, 1);
}

TEST_F(i2c_test, transactions_without_a_bus_record_log_and_send_nothing)
{
	kelo_u8 data[5] = {};
	int value = 42;
	std::uint64_t start = ukern::now_us();
	struct row {
		const char *line;
		int result;
	};
	// The calls run while the table is built. Entries of a braced list are evaluated in order, so
	// the log must hold the messages in row order.
	const row rows[] = {
		{ " kelo_i2c_write_mcu,bus invaild\n", kelo_i2c_write_mcu(nullptr, 0xF0, data, 2) },
		{ " kelo_i2c_read_mcu,bus invaild\n", kelo_i2c_read_mcu(nullptr, 0xF0, 0x11, data, 2) },
		{ " kelo_i2c_poll,bus invaild\n", kelo_i2c_poll(nullptr, 0xF0) },
		{ " cx25821_i2c_read2,bus invaild\n", cx25821_i2c_read2(nullptr, 0x114, &value) },
		{ " cx25821_i2c_write2,bus invaild\n", cx25821_i2c_write2(nullptr, 0x114, 1) },
	};
	std::string all;
	for (const row &r : rows) {
		EXPECT_EQ(r.result, -1) << r.line;
		all += r.line;
	}
	EXPECT_EQ(log(), all);
	EXPECT_EQ(value, 42);
	EXPECT_THAT(xfers(), IsEmpty());
	EXPECT_EQ(ukern::now_us(), start) << "no controller wait without a bus";
}

// Adds nothing to the fixture; it gives the information tests a suite name of their own.
class mcu_info_test : public i2c_test {};

TEST_F(mcu_info_test, reads_0x11_0x10_0x12_and_logs_five_lines)
{
	host().clear_transfers(0);
	// Only the low byte of 0x10 becomes board_id, so 0xaa21 gives 0x21, logged as 33. Register
	// 0x11 carries two fields: 0x0302 gives version 2 and reversion 3.
	host().board(0).model.mcu.reg10 = 0x0000aa21;
	host().board(0).model.mcu.reg11 = 0x00000302;
	host().board(0).model.mcu.reg12 = 0x000000fe;
	std::uint64_t start = ukern::now_us();
	EXPECT_EQ(get_mcu_info(host().dev(0)), 0);
	std::vector<int> requested;
	for (const auto &x : xfers())
		if (!(x.msgs[0].flags & I2C_M_RD))
			requested.push_back(x.msgs[0].data[0]);
	EXPECT_THAT(requested, ElementsAre(0x11, 0x10, 0x12));
	const mcu_info_s &info = host().dev(0)->mcu_info;
	EXPECT_EQ(info.version, 2);
	EXPECT_EQ(info.reversion, 3);
	EXPECT_EQ(info.board_id, 0x21);
	EXPECT_EQ(info.card_id, 0xfe);
	EXPECT_EQ(log(), "\nversion = 2\nreversion = 3\nboard_id = 33\ncard_id = 254\n");
	EXPECT_EQ(ukern::now_us() - start, 60000u) << "three 20 ms waits";
}

TEST_F(mcu_info_test, controller_that_never_answers_gives_zeros)
{
	host().add_fault(0, { board::fault_no_answer, 0x78, 0, 0 });
	EXPECT_EQ(get_mcu_info(host().dev(0)), 0);
	const mcu_info_s &info = host().dev(0)->mcu_info;
	// No field can be negative, so a sum of 0 means that all four are 0.
	EXPECT_EQ(info.version + info.reversion + info.board_id + info.card_id, 0);
	EXPECT_EQ(log(), "\nversion = 0\nreversion = 0\nboard_id = 0\ncard_id = 0\n");
}

TEST_F(mcu_info_test, empty_reply_leaves_the_previous_bytes_in_the_shared_buffer)
{
	/* 0x11 answers; the replies to 0x10 and 0x12 deliver nothing. */
	host().add_fault(0, { board::fault_short_reply, 0x78, 0, 1 });
	EXPECT_EQ(get_mcu_info(host().dev(0)), 0);
	const mcu_info_s &info = host().dev(0)->mcu_info;
	EXPECT_EQ(info.version, 1);
	EXPECT_EQ(info.reversion, 5);
	// The buffer is cleared before the first read but not between reads. The reply 0x0501 leaves
	// 01 in its first byte, and both later fields are taken from that byte.
	EXPECT_EQ(info.board_id, 1) << "board_id takes the version byte";
	EXPECT_EQ(info.card_id, 1);
}

TEST_F(mcu_info_test, late_controller_is_not_waited_for)
{
	// The reply would be ready after 25 ms, later than the fixed 20 ms wait. The preset nines
	// become zeros, and no extra waiting or retry lengthens the 60 ms.
	host().add_fault(0, { board::fault_late_reply, 0x78, 25000, 0 });
	host().dev(0)->mcu_info = { 9, 9, 9, 9 };
	std::uint64_t start = ukern::now_us();
	EXPECT_EQ(get_mcu_info(host().dev(0)), 0);
	EXPECT_EQ(host().dev(0)->mcu_info.version, 0);
	EXPECT_EQ(ukern::now_us() - start, 60000u);
}

TEST_F(mcu_info_test, device_without_a_bus_record_keeps_its_record)
{
	host().dev(0)->i2c_bus_ptr = nullptr;
	host().dev(0)->mcu_info = { 1, 2, 3, 4 };
	EXPECT_EQ(get_mcu_info(host().dev(0)), -1);
	EXPECT_EQ(log(), " get_mcu_info i2c_bus_ptr is null\n");
	// The third value belongs to card_id: the record is laid out as version, reversion, card_id,
	// board_id.
	EXPECT_EQ(host().dev(0)->mcu_info.card_id, 3);
	EXPECT_THAT(xfers(), IsEmpty());
}

} // namespace
