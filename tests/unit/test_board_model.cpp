// SPDX-License-Identifier: GPL-2.0
/* The simulated board that the library's tests stand on. */
#include "fixture.h"

using ::testing::ElementsAre;

namespace {

class board_model_test : public ::testing::Test {
protected:
	void SetUp() override { board::init(&b, board::default_config); }

	int xfer(std::vector<i2c_msg> msgs, board::u64 now_us = 0)
	{
		return board::transfer(&b, msgs.data(), int(msgs.size()), { now_us, 0, 0 });
	}
	static i2c_msg write_msg(kelo_u16 addr, kelo_u8 *buf, kelo_u16 len) { return { addr, 0, len, buf }; }
	static i2c_msg read_msg(kelo_u16 addr, kelo_u8 *buf, kelo_u16 len) { return { addr, I2C_M_RD, len, buf }; }

	board::model b;
};

TEST_F(board_model_test, controller_answers_a_request_only_20ms_later)
{
	kelo_u8 request[5] = { 0x11, 0, 0, 0, 0 };
	kelo_u8 reply[4] = { 0xee, 0xee, 0xee, 0xee };
	EXPECT_EQ(xfer({ write_msg(0x78, request, 5) }, 1000), 1);
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 20999), board::err_nxio);
	EXPECT_THAT(reply, ElementsAre(0xee, 0xee, 0xee, 0xee));
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 21000), 1);
	EXPECT_THAT(reply, ElementsAre(0x01, 0x05, 0, 0));
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 50000), board::err_nxio) << "one reply per request";
}

TEST_F(board_model_test, controller_codes_switch_its_watchdog)
{
	kelo_u8 on[5] = { 1, 0, 0, 0, 0 }, off[5] = { 2, 0, 0, 0, 0 };
	xfer({ write_msg(0x78, on, 5) });
	EXPECT_TRUE(b.mcu.wdt_on);
	xfer({ write_msg(0x78, off, 5) });
	EXPECT_FALSE(b.mcu.wdt_on);
	EXPECT_EQ(b.mcu.wdt_commands, 2);
	EXPECT_FALSE(b.mcu.request_pending);
}

TEST_F(board_model_test, register_block_speaks_16bit_numbers_and_little_endian_values)
{
	kelo_u8 write[6] = { 0x01, 0x14, 0x78, 0x56, 0x34, 0x12 };
	EXPECT_EQ(xfer({ write_msg(0x44, write, 6) }), 1);
	EXPECT_EQ(board::reg_read(&b, 0x114), 0x12345678u);
	kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = {};
	EXPECT_EQ(xfer({ write_msg(0x44, pointer, 2), read_msg(0x44, value, 4) }), 2);
	EXPECT_THAT(value, ElementsAre(0x78, 0x56, 0x34, 0x12));
}

TEST_F(board_model_test, absent_address_fails_the_whole_transfer)
{
	kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = { 7, 7, 7, 7 };
	EXPECT_EQ(xfer({ write_msg(0x45, pointer, 2), read_msg(0x44, value, 4) }), board::err_nxio);
	EXPECT_THAT(value, ElementsAre(7, 7, 7, 7));
	EXPECT_EQ(xfer({ read_msg(0x10, value, 0) }), board::err_nxio);
	EXPECT_EQ(xfer({ read_msg(0x44, value, 0) }), 1) << "an empty read is acknowledged";
}

TEST_F(board_model_test, faults_strike_after_their_skip_count)
{
	board::add_fault(&b, { board::fault_no_answer, 0x44, 0, 2 });
	kelo_u8 byte = 0;
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), 1);
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), 1);
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), board::err_nxio);
	EXPECT_EQ(xfer({ read_msg(0x78, &byte, 0) }), 1) << "other addresses are untouched";
	board::clear_faults(&b);
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), 1);
}

TEST_F(board_model_test, pin_history_keeps_the_newest_calls)
{
	for (int i = 0; i < board::pin_history_len + 10; i++)
		board::set_pin(&b, 7, i & 1, board::u64(i));
	EXPECT_EQ(board::pin_events_kept(&b), board::u64(board::pin_history_len));
	EXPECT_EQ(board::pin_event_at(&b, 0)->time_us, 10u);
	EXPECT_EQ(board::pin_event_at(&b, board::pin_history_len - 1)->time_us,
		  board::u64(board::pin_history_len + 9));
	EXPECT_EQ(board::get_pins(&b), 1u << 7);
}

} // namespace
