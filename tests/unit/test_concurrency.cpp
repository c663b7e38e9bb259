// SPDX-License-Identifier: GPL-2.0
/*
 * Commands, binds and ticks at the same time, in real time: the board lock
 * keeps a board's bus transactions whole, unbind waits for a tick, a bind
 * waits for an unbind, and the watchdog device's hand-overs go ahead of the
 * commands queued on the board.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "fixture.h"
#include "kelo_faces.h"

using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

class realtime_test : public kelo_test {
protected:
	ukern::clock_mode clock_mode() const override { return ukern::clock_mode::real_time; }
};

/*
 * A transfer operation that holds a register read's caller for a while
 * after the read, long enough for another command to run in between if
 * nothing stops it.
 */
struct read_pause {
	std::mutex lock;
	std::condition_variable cv;
	bool paused = false;	/* the first command is between its read and write */
	bool other_done = false;
	std::atomic<bool> armed{ false };
} pause_state;

int pausing_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	int ret = sim_host::op_i2c_xfer(adap, msgs, num);
	if (num == 2 && pause_state.armed.exchange(false)) {
		std::unique_lock<std::mutex> g(pause_state.lock);
		pause_state.paused = true;
		pause_state.cv.notify_all();
		pause_state.cv.wait_for(g, 300ms, [] { return pause_state.other_done; });
	}
	return ret;
}

/* Sets the low field while the high field is set from another process. */
kelo_u32 race_low_and_high_fields(sim_host &h)
{
	pause_state.paused = false;
	pause_state.other_done = false;
	pause_state.armed = true;
	std::thread low([&] { h.ioctl(0, KELO_REG114_LO, ukern::umem_map_value(kelo_u32(5))); });
	{
		std::unique_lock<std::mutex> g(pause_state.lock);
		pause_state.cv.wait(g, [] { return pause_state.paused; });
	}
	std::thread high([&] {
		h.ioctl(0, KELO_REG114_HI, ukern::umem_map_value(kelo_u32(6)));
		std::lock_guard<std::mutex> g(pause_state.lock);
		pause_state.other_done = true;
		pause_state.cv.notify_all();
	});
	low.join();
	high.join();
	return h.reg(0, 0x114);
}

TEST_F(realtime_test, board_lock_keeps_both_fields_of_overlapping_register_commands)
{
	sim_host &h = make_host();
	h.bind_with(0, pausing_xfer, sim_host::op_set_gpio, sim_host::op_get_gpio);
	EXPECT_EQ(race_low_and_high_fields(h), 0x00060005u);
}

TEST_F(realtime_test, without_the_board_lock_one_field_update_is_lost)
{
	sim_host &h = make_host();
	h.bind_with(0, pausing_xfer, sim_host::op_set_gpio, sim_host::op_get_gpio);
	ukern::set_locking(false);
	kelo_u32 reg = race_low_and_high_fields(h);
	ukern::set_locking(true);
	EXPECT_EQ(reg, 0x00000005u) << "the low field's write-back carries the stale high field";
}

TEST_F(realtime_test, controller_reads_are_not_split_by_a_scan)
{
	sim_host &h = bound_host();
	std::thread info([&] { h.ioctl(0, KELO_MCU_INFO, ukern::umem_map(4)); });
	std::this_thread::sleep_for(5ms);
	h.ioctl(0, KELO_I2C_SCAN, ukern::umem_map(4));
	info.join();

	auto x = h.transfers(0);
	ASSERT_EQ(x.size(), 6u + 128u);
	for (size_t i = 0; i < x.size(); i++) {
		const board::xfer_msg &m = x[i].msgs[0];
		bool request = m.addr == 0x78 && !(m.flags & I2C_M_RD) && m.len == 5;
		if (!request)
			continue;
		ASSERT_LT(i + 1, x.size());
		const board::xfer_msg &reply = x[i + 1].msgs[0];
		EXPECT_TRUE(reply.addr == 0x78 && (reply.flags & I2C_M_RD) && reply.len == 4)
			<< "request at " << i << " is followed by another transfer";
		EXPECT_EQ(x[i + 1].result, 1) << "the controller answered";
	}
	EXPECT_EQ(h.dev(0)->mcu_info.version, 1);
}

/* A set-pin operation that takes its time on the kick line. */
struct slow_kick {
	std::atomic<bool> inside{ false };
	std::atomic<long long> left_us{ 0 };
	std::atomic<int> calls{ 0 };
} slow_state;

void slow_set(struct cx25821_dev *dev, int line, int level)
{
	if (line == 7) {
		slow_state.calls++;
		slow_state.inside = true;
		std::this_thread::sleep_for(200ms);
		slow_state.left_us = (long long)ukern::now_us();
		slow_state.inside = false;
	}
	sim_host::op_set_gpio(dev, line, level);
}

TEST_F(realtime_test, unbind_waits_for_a_tick_under_way_and_no_tick_follows)
{
	sim_host &h = make_host();
	h.bind_with(0, sim_host::op_i2c_xfer, slow_set, sim_host::op_get_gpio);
	slow_state.calls = 0;
	h.ioctl(0, KELO_WDT, u32_arg(98));
	while (slow_state.calls < 2)	/* bind's own drive, then the first tick */
		std::this_thread::sleep_for(1ms);
	ASSERT_TRUE(slow_state.inside);
	EXPECT_EQ(h.unbind(0), 0);
	long long returned_us = (long long)ukern::now_us();
	EXPECT_FALSE(slow_state.inside);
	EXPECT_GE(returned_us, slow_state.left_us.load());
	EXPECT_EQ(ukern::pending_works(), 0);
	std::this_thread::sleep_for(1200ms);
	EXPECT_EQ(slow_state.calls, 2);
}

/*
 * Holds a tick inside set-pin, unbinds (which waits for that tick) and binds
 * the board again meanwhile. Returns once all of it is over.
 */
void rebind_while_unbind_waits_for_a_tick(sim_host &h)
{
	h.bind_with(0, sim_host::op_i2c_xfer, slow_set, sim_host::op_get_gpio);
	slow_state.calls = 0;
	h.ioctl(0, KELO_WDT, ukern::umem_map_value(kelo_u32(98)));
	while (slow_state.calls < 2)	/* bind's own drive, then the first tick */
		std::this_thread::sleep_for(1ms);
	std::thread unbind([&] { h.unbind(0); });
	std::this_thread::sleep_for(50ms);	/* unbind is waiting for the tick */
	h.bind_with(0, sim_host::op_i2c_xfer, sim_host::op_set_gpio, sim_host::op_get_gpio);
	unbind.join();
}

TEST_F(realtime_test, bind_waits_for_an_unbind_under_way_and_the_board_ends_bound)
{
	sim_host &h = make_host(board_setup().without_bus());
	rebind_while_unbind_waits_for_a_tick(h);
	EXPECT_EQ(h.ioctl(0, KELO_WDT, u32_arg(99)), 0) << "the bind came after the unbind";
	EXPECT_EQ(ukern::pending_works(), 1) << "the board bound again has its tick";
}

TEST_F(realtime_test, without_the_bind_lock_a_bind_sets_up_the_running_tick_again)
{
	sim_host &h = make_host(board_setup().without_bus());
	ukern::set_bind_locking(false);
	rebind_while_unbind_waits_for_a_tick(h);
	ukern::set_bind_locking(true);
	EXPECT_THAT(ukern::take_warnings(),
		    ::testing::Contains("INIT_DELAYED_WORK on a work that is pending or running"));
}

TEST_F(realtime_test, ticks_of_two_boards_keep_kicking_while_commands_run)
{
	sim_host &h = bound_host(board_setup().boards(2));
	h.ioctl(0, KELO_WDT, u32_arg(98));
	h.ioctl(1, KELO_WDT, u32_arg(98));
	auto kicked_twice = [&] {
		return line_levels(h.pin_history(0), 7).size() >= 3 &&
		       line_levels(h.pin_history(1), 7).size() >= 3;
	};
	auto give_up = std::chrono::steady_clock::now() + 10s;
	while (!kicked_twice() && std::chrono::steady_clock::now() < give_up) {
		h.ioctl(0, KELO_REG114_LO, u32_arg(3));
		h.ioctl(1, KELO_GPIO, gpio_record(KELO_GPIO_GET, 0, 0));
		std::this_thread::sleep_for(1ms);
	}
	for (int b = 0; b < 2; b++) {
		SCOPED_TRACE(testing::Message() << "board " << b);
		std::vector<board::pin_event> kicks;
		for (const auto &e : h.pin_history(b))
			if (e.line == 7)
				kicks.push_back(e);
		ASSERT_GE(kicks.size(), 3u);
		for (size_t i = 1; i < kicks.size(); i++) {
			EXPECT_NE(kicks[i].level, kicks[i - 1].level) << "kick " << i;
			if (i > 1) {
				EXPECT_GE(kicks[i].time_us - kicks[i - 1].time_us, 1000000u) << "kick " << i;
			}
		}
	}
}

/*
 * Eight processes loop on the controller read (60 ms of bus each, under
 * the board lock): a start and a stop of the watchdog device wait for the
 * read on the bus, not for the queue behind it.
 */
TEST_F(realtime_test, watchdog_hand_overs_go_ahead_of_the_commands_queued_on_the_board)
{
	sim_host &h = bound_host();
	std::atomic<bool> stop{ false };
	std::atomic<int> reads{ 0 };
	std::vector<std::thread> readers;
	unsigned long arg = ukern::umem_map(sizeof(struct mcu_info_s));
	for (int i = 0; i < 8; i++)
		readers.emplace_back([&] {
			while (!stop) {
				EXPECT_EQ(h.ioctl(0, KELO_MCU_INFO, arg), 0);
				reads++;
			}
		});
	std::this_thread::sleep_for(200ms);
	for (auto hand_over : { kelo_face_wdt_start, kelo_face_wdt_stop }) {
		int before = reads;
		EXPECT_EQ(hand_over(h.dev(0)), 0);
		EXPECT_LE(reads - before, 2) << "reads done while a hand-over waited";
		std::this_thread::sleep_for(100ms);
	}
	stop = true;
	for (auto &t : readers)
		t.join();
}

} // namespace
