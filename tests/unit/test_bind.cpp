// SPDX-License-Identifier: GPL-2.0
/* Bind, unbind, the keep-alive tick and the watchdog modes. */
#include "fixture.h"
#include "kelo_os.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class bind_test : public kelo_test {
protected:
	/* Applies a watchdog mode through the command entry. */
	long wdt(int board, kelo_u32 mode) { return host().ioctl(board, KELO_WDT, u32_arg(mode)); }

	/* Controller frames written to 0xF0 (one 5-byte message per call). */
	std::vector<std::vector<kelo_u8>> mcu_writes(int board)
	{
		std::vector<std::vector<kelo_u8>> out;
		// 0x78 is the 7-bit form of 0xF0 (0xF0 >> 1). Reads and transfers of several messages are
		// left out.
		for (const auto &x : host().transfers(board))
			if (x.num == 1 && x.msgs[0].addr == 0x78 && !(x.msgs[0].flags & I2C_M_RD))
				out.push_back(msg_bytes(x.msgs[0]));
		return out;
	}
	std::vector<int> kicks(int board) { return line_levels(host().pin_history(board), 7); }
};

TEST_F(bind_test, drives_fixed_lines_before_reading_the_controller)
{
	sim_host &h = make_host();
	// Init is called directly here, so the test attaches the bus itself; without it the controller
	// would not be read.
	h.dev(0)->i2c_bus_ptr = h.bus(0);
	// Leftover words as from an earlier life: the zeros checked below then prove that init cleared
	// them.
	h.dev(0)->wdt_flag = 5;
	h.dev(0)->wdt_tog = 1;
	// The second argument need not match between the calls: init gets -123 and the removal below
	// 99.
	EXPECT_EQ(kelo_z7_r10_init(h.dev(0), -123, sim_host::op_i2c_xfer, sim_host::op_set_gpio,
				   sim_host::op_get_gpio), 0);
	auto pins = h.pin_history(0);
	EXPECT_THAT(pin_calls(pins), ElementsAre(std::pair(5, 1), std::pair(6, 0), std::pair(7, 1)));
	auto xfers = h.transfers(0);
	ASSERT_FALSE(xfers.empty());
	// Less or equal, as virtual time need not move between the last drive and the first transfer.
	EXPECT_LE(pins.back().time_us, xfers.front().time_us);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	EXPECT_EQ(h.dev(0)->wdt_tog, 0);
	EXPECT_EQ(kelo_z7_r10_remove(h.dev(0), 99), 0);
}

TEST_F(bind_test, reads_controller_identity_into_the_record)
{
	// Of 0x0904 the low byte 4 becomes the version and the next byte 9 the reversion. The log
	// prints 0x2a and 0x11 in decimal, as 42 and 17.
	sim_host &h = make_host(board_setup().mcu(0x2a, 0x0904, 0x11));
	h.bind(0);
	const mcu_info_s &info = h.dev(0)->mcu_info;
	EXPECT_EQ(info.version, 4);
	EXPECT_EQ(info.reversion, 9);
	EXPECT_EQ(info.board_id, 0x2a);
	EXPECT_EQ(info.card_id, 0x11);
	EXPECT_EQ(log(), "\nversion = 4\nreversion = 9\nboard_id = 42\ncard_id = 17\n");
}

TEST_F(bind_test, first_tick_is_due_1000ms_after_arming_not_after_bind_returns)
{
	sim_host &h = make_host();
	h.bind(0);
	/* Bind spun 60 ms in the controller reads after arming the tick. */
	EXPECT_EQ(ukern::now_us(), 60000u);
	h.dev(0)->wdt_flag = 1;
	// The 60 ms of bind plus 939 make 999 ms, one short of the tick; the next step reaches 1000.
	ukern::advance_ms(939);
	EXPECT_THAT(kicks(0), ElementsAre(1));
	ukern::advance_ms(1);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0));
	EXPECT_EQ(h.pin_history(0).back().time_us, 1000000u);
}

TEST_F(bind_test, tick_without_kicking_makes_no_set_pin_call_but_keeps_running)
{
	sim_host &h = bound_host();
	ukern::advance_ms(5000);
	EXPECT_EQ(h.pin_history(0).size(), 3u);
	EXPECT_EQ(ukern::pending_works(), 1);
}

TEST_F(bind_test, mode_1_kicks_from_low_and_switches_the_controller_on)
{
	sim_host &h = bound_host();
	EXPECT_EQ(wdt(0, 1), 0);
	EXPECT_THAT(mcu_writes(0), ElementsAre(ElementsAre(1, 0, 0, 0, 0)));
	EXPECT_TRUE(h.mcu(0).wdt_on);
	ukern::advance_ms(4000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1, 0, 1));
	auto pins = h.pin_history(0);
	// Entries 0 to 2 are bind's and 3 is the first kick, so 4 is the first entry with a kick
	// before it.
	for (size_t i = 4; i < pins.size(); i++)
		EXPECT_EQ(pins[i].time_us - pins[i - 1].time_us, 1000000u) << "kick " << i;
	EXPECT_EQ(log(), "");
}

/* The enable word as a controller frame found it, for the order of the two. */
int flag_at_frame = -1;

// Notes wdt_flag as a controller write arrives and then passes the call on, so the board still
// answers as usual.
int flag_recording_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	if (num == 1 && msgs[0].addr == 0x78 && !(msgs[0].flags & I2C_M_RD))
		flag_at_frame = adap->board->dev.wdt_flag;
	return sim_host::op_i2c_xfer(adap, msgs, num);
}

TEST_F(bind_test, modes_1_and_2_switch_kicking_before_the_controller_frame)
{
	sim_host &h = make_host();
	h.bind_with(0, flag_recording_xfer, sim_host::op_set_gpio, sim_host::op_get_gpio);
	// Bind's own requests went through this recorder too, so the mark is reset; -1 differs from
	// both values expected below.
	flag_at_frame = -1;
	EXPECT_EQ(wdt(0, 1), 0);
	EXPECT_EQ(flag_at_frame, 1);
	EXPECT_EQ(wdt(0, 2), 0);
	EXPECT_EQ(flag_at_frame, 0);
}

TEST_F(bind_test, tick_kicks_only_while_the_enable_word_is_exactly_1)
{
	sim_host &h = bound_host();
	// None of these is 1, but 2 and -1 are nonzero and 0x101 has 1 as its low byte, so a tick that
	// tested for nonzero or looked at one byte would kick here.
	for (int flag : { 2, -1, 0x101, 0 }) {
		SCOPED_TRACE(flag);
		h.dev(0)->wdt_flag = flag;
		ukern::advance_ms(3000);
		EXPECT_THAT(kicks(0), ElementsAre(1));
	}
	// The idle tick has kept rearming, so a kick follows within a second of the word turning 1.
	h.dev(0)->wdt_flag = 1;
	ukern::advance_ms(1000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0));
}

/* A kick that keeps the tick for 300 ms after the line was driven. */
void slow_kick_set(struct cx25821_dev *dev, int line, int level)
{
	sim_host::op_set_gpio(dev, line, level);
	if (line == 7)
		kelo_os_sleep_ms(300);
}

TEST_F(bind_test, tick_rearms_1000ms_after_the_end_of_its_own_run)
{
	sim_host &h = make_host();
	h.bind_with(0, sim_host::op_i2c_xfer, slow_kick_set, sim_host::op_get_gpio);
	EXPECT_EQ(wdt(0, 98), 0);
	ukern::advance_ms(6000);
	std::vector<std::uint64_t> at;
	for (const auto &e : h.pin_history(0))
		if (e.line == 7)
			at.push_back(e.time_us);
	ASSERT_GE(at.size(), 4u);	/* bind's drive, then the ticks */
	// From index 2 on, both times belong to ticks: 300 ms asleep in the kick plus 1000 ms of
	// rearming make 1300 ms. Rearming at the start of the run would give a shorter gap.
	for (size_t i = 2; i < at.size(); i++)
		EXPECT_EQ(at[i] - at[i - 1], 1300000u) << "kick " << i;
}

TEST_F(bind_test, mode_2_stops_at_the_last_level_and_mode_98_resumes_the_alternation)
{
	sim_host &h = bound_host();
	wdt(0, 1);
	ukern::advance_ms(1000);	/* line 7 low, phase 1 */
	EXPECT_EQ(wdt(0, 2), 0);
	EXPECT_THAT(mcu_writes(0), ElementsAre(ElementsAre(1, 0, 0, 0, 0), ElementsAre(2, 0, 0, 0, 0)));
	EXPECT_FALSE(h.mcu(0).wdt_on);
	ukern::advance_ms(3000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0));
	// The line rests low, where the last kick left it; stopping does not drive it back high.
	EXPECT_EQ(h.levels(0) & (1u << 7), 0u);

	h.clear_transfers(0);
	EXPECT_EQ(wdt(0, 98), 0);
	// The phase was kept at 1 over the pause, so the first kick drives high and the second low.
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1, 0));
	EXPECT_EQ(wdt(0, 99), 0);
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1, 0));
	EXPECT_THAT(h.transfers(0), IsEmpty()) << "98 and 99 leave the controller untold";
}

TEST_F(bind_test, mode_1_twice_sends_code_1_twice_without_restarting_the_phase)
{
	bound_host();
	wdt(0, 1);
	ukern::advance_ms(1000);
	wdt(0, 1);
	ukern::advance_ms(1000);
	EXPECT_THAT(mcu_writes(0), ElementsAre(ElementsAre(1, 0, 0, 0, 0), ElementsAre(1, 0, 0, 0, 0)));
	// The second kick goes high; a restarted phase would have driven low again.
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1));
}

TEST_F(bind_test, unknown_modes_are_logged_and_change_nothing)
{
	struct row {
		kelo_u32 mode;
		const char *line;
	};
	// 97 and 100 stand just outside the supported 98 and 99, and 0 and 3 just outside 1 and 2.
	const row rows[] = {
		{ 0, "KELO_WDT not support cmd 0x0 \n" },
		{ 3, "KELO_WDT not support cmd 0x3 \n" },
		{ 97, "KELO_WDT not support cmd 0x61 \n" },
		{ 100, "KELO_WDT not support cmd 0x64 \n" },
		{ 0xffffffff, "KELO_WDT not support cmd 0xffffffff \n" },
	};
	sim_host &h = bound_host();
	// Both starting words are needed: with 0 alone, a mode that cleared the word would go
	// unnoticed, and with 1 alone, one that set it.
	for (int flag : { 0, 1 }) {
		for (const row &r : rows) {
			SCOPED_TRACE(testing::Message() << "mode " << r.mode << " flag " << flag);
			h.dev(0)->wdt_flag = flag;
			ukern::log_clear();
			EXPECT_EQ(wdt(0, r.mode), 0);
			EXPECT_EQ(log(), r.line);
			EXPECT_EQ(h.dev(0)->wdt_flag, flag);
		}
	}
	EXPECT_THAT(h.transfers(0), IsEmpty());
}

TEST_F(bind_test, pin_command_on_the_kick_line_does_not_disturb_the_phase)
{
	sim_host &h = bound_host();
	wdt(0, 98);
	ukern::advance_ms(1000);	/* low; next kick is high */
	EXPECT_EQ(h.ioctl(0, KELO_GPIO, gpio_record(KELO_GPIO_SET, 10, 1)), 0);
	ukern::advance_ms(1000);
	ukern::advance_ms(1000);
	// Bind 1, kick 0, command 1, kick 1, kick 0. The kick after the command repeats the level
	// because the phase follows the kicks, not the state of the line.
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1, 1, 0));
}

TEST_F(bind_test, mode_1_without_a_bus_record_still_kicks)
{
	sim_host &h = bound_host(board_setup().without_bus());
	EXPECT_EQ(wdt(0, 1), 0);
	EXPECT_EQ(log(), " kelo_i2c_write_mcu,bus invaild\n");
	// The frame that could not be sent neither fails the command nor takes back the enable word.
	EXPECT_EQ(h.dev(0)->wdt_flag, 1);
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1));
	EXPECT_THAT(h.transfers(0), IsEmpty());
}

TEST_F(bind_test, bind_without_a_bus_record_logs_and_still_arms_the_tick)
{
	sim_host &h = make_host(board_setup().without_bus());
	// Marker values: when bind cannot read the controller, it must leave the record as it was.
	h.dev(0)->mcu_info = { 1, 2, 3, 4 };
	EXPECT_EQ(h.bind(0), 0);
	EXPECT_EQ(log(), " get_mcu_info i2c_bus_ptr is null\n");
	EXPECT_EQ(h.dev(0)->mcu_info.version, 1);
	EXPECT_EQ(h.dev(0)->mcu_info.board_id, 4);
	EXPECT_EQ(pin_calls(h.pin_history(0)).size(), 3u);
	EXPECT_EQ(ukern::pending_works(), 1);
}

TEST_F(bind_test, unbind_before_the_first_tick_leaves_no_tick)
{
	sim_host &h = bound_host();
	wdt(0, 98);
	EXPECT_EQ(h.unbind(0), 0);
	EXPECT_EQ(ukern::pending_works(), 0);
	ukern::advance_ms(5000);
	EXPECT_THAT(kicks(0), ElementsAre(1));
}

TEST_F(bind_test, unbind_keeps_lines_words_and_controller_as_they_are)
{
	sim_host &h = bound_host();
	wdt(0, 1);
	ukern::advance_ms(1000);
	h.clear_transfers(0);
	EXPECT_EQ(h.unbind(0), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 1);
	// One kick has run, so the phase word is 1 and the history below holds bind's three drives
	// plus one.
	EXPECT_EQ(h.dev(0)->wdt_tog, 1);
	EXPECT_TRUE(h.mcu(0).wdt_on);
	EXPECT_THAT(h.transfers(0), IsEmpty());
	EXPECT_EQ(h.pin_history(0).size(), 4u);
	EXPECT_EQ(log(), "");
}

TEST_F(bind_test, rebind_starts_afresh)
{
	sim_host &h = bound_host();
	wdt(0, 1);
	ukern::advance_ms(1000);
	h.unbind(0);
	h.clear_transfers(0);
	h.set_reg(0, 0x114, 0);
	EXPECT_EQ(h.bind(0), 0);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	EXPECT_EQ(h.dev(0)->wdt_tog, 0);
	// Three values are read, each by a request and a reply, which makes six transfers.
	EXPECT_EQ(h.transfers(0).size(), 6u) << "the controller information is read again";
	auto calls = pin_calls(h.pin_history(0));
	// The history still holds the first bind and its kick, so only the last three calls are
	// compared.
	EXPECT_THAT(std::vector(calls.end() - 3, calls.end()),
		    ElementsAre(std::pair(5, 1), std::pair(6, 0), std::pair(7, 1)));
	wdt(0, 98);
	ukern::advance_ms(1000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1, 0)) << "the new phase starts low again";
}

TEST_F(bind_test, second_bind_of_a_bound_board_restarts_it_with_one_tick)
{
	sim_host &h = bound_host();
	wdt(0, 98);
	// The first bind's tick is due at 1000 ms. The second bind starts at 560 ms, so its ticks come
	// at 1560, 2560 and 3560; a tick left from the first would add a kick.
	ukern::advance_ms(500);
	EXPECT_EQ(h.bind(0), 0);
	EXPECT_EQ(ukern::pending_works(), 1);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	wdt(0, 98);
	ukern::advance_ms(3000);
	/* One tick a second, from the second bind on: no orphan tick of the first. */
	EXPECT_THAT(kicks(0), ElementsAre(1, 1, 0, 1, 0));
}

TEST_F(bind_test, unbind_of_a_board_never_bound_does_nothing)
{
	sim_host &h = make_host();
	EXPECT_EQ(h.unbind(0), 0);
	EXPECT_THAT(h.pin_history(0), IsEmpty());
	EXPECT_EQ(log(), "");
}

TEST_F(bind_test, two_boards_keep_their_own_ticks_and_words)
{
	sim_host &h = bound_host(board_setup().boards(2));
	wdt(1, 98);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	// Board 0 ticks as well, but its own enable word is still 0.
	ukern::advance_ms(3000);
	EXPECT_THAT(kicks(0), ElementsAre(1));
	EXPECT_THAT(kicks(1), ElementsAre(1, 0, 1, 0));
	h.unbind(1);
	wdt(0, 98);
	ukern::advance_ms(2000);
	EXPECT_THAT(kicks(0), ElementsAre(1, 0, 1));
	EXPECT_THAT(kicks(1), ElementsAre(1, 0, 1, 0));
}

/* Every bind stores the host's operations for all boards. */
namespace latest_bind {
// Keeps its count from one use to the next, so a test zeroes it first.
int set_calls;
void set_gpio(struct cx25821_dev *dev, int line, int level)
{
	set_calls++;
	sim_host::op_set_gpio(dev, line, level);
}
} // namespace latest_bind

TEST_F(bind_test, both_boards_use_the_operations_of_the_latest_bind)
{
	sim_host &h = make_host(board_setup().boards(2));
	h.bind(0);
	latest_bind::set_calls = 0;
	kelo_z7_r10_init(h.dev(1), 2, sim_host::op_i2c_xfer, latest_bind::set_gpio, sim_host::op_get_gpio);
	EXPECT_EQ(latest_bind::set_calls, 3);
	h.ioctl(0, KELO_WDT, u32_arg(98));
	// Board 1 has a tick of its own, but its enable word is 0 after bind, so the one new call
	// comes from board 0.
	ukern::advance_ms(1000);
	EXPECT_EQ(latest_bind::set_calls, 4) << "board 0's tick uses the set-pin of board 1's bind";
	kelo_z7_r10_remove(h.dev(1), 2);
}

TEST(module_test, load_writes_the_build_line_then_the_version_line)
{
	// This test has no fixture, so it resets the kernel itself.
	ukern::reset();
	EXPECT_EQ(tavo_lib_init(), 0);
	// The whole log must match. The first message ends without a newline, so the <6> of the second
	// follows the time directly. The day may be padded with a space.
	EXPECT_THAT(ukern::log_text(), ::testing::MatchesRegex(
		"Build TAVO_LIB (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} "
		"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"
		"<6>kelo-z7 r10 tavo lib version " KELO_VERSION " loaded\n"));
	ukern::log_clear();
	tavo_lib_remove();
	EXPECT_EQ(ukern::log_text(), "\nkelo-z7-r10: tavo_lib_remove");
	EXPECT_EQ(ukern::pending_works(), 0);
}

} // namespace
