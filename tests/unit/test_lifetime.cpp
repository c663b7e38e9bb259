// SPDX-License-Identifier: GPL-2.0
/*
 * A board's lifetime, in real time, with a host that does not serialise
 * its commands against unbind: unbind waits for the commands inside the
 * library and no host operation follows it; one board's bind and unbind
 * do not wait for another board's tick; unload names the boards left
 * bound.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "fixture.h"
#include "test_results.h"

using namespace std::chrono_literals;

namespace {

/*
 * A gate in a host operation: the first call after arm() stops there
 * until open(). Every call made after closed_for_good is set counts as
 * one the library should not have made.
 */
struct op_gate {
	std::mutex lock;
	std::condition_variable cv;
	bool armed = false;
	bool inside = false;
	bool opened = false;
	std::atomic<bool> board_gone{ false };
	std::atomic<int> late_calls{ 0 };

	void arm()
	{
		std::lock_guard<std::mutex> g(lock);
		armed = true;
		inside = false;
		opened = false;
		board_gone = false;
		late_calls = 0;
	}
	void pass()
	{
		if (board_gone)
			late_calls++;
		std::unique_lock<std::mutex> g(lock);
		if (!armed)
			return;
		armed = false;
		inside = true;
		cv.notify_all();
		cv.wait(g, [this] { return opened; });
		inside = false;
	}
	bool wait_inside()
	{
		std::unique_lock<std::mutex> g(lock);
		return cv.wait_for(g, 5s, [this] { return inside; });
	}
	void open()
	{
		std::lock_guard<std::mutex> g(lock);
		opened = true;
		cv.notify_all();
	}
} gate;

int gated_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	gate.pass();
	return sim_host::op_i2c_xfer(adap, msgs, num);
}

void gated_set(struct cx25821_dev *dev, int line, int level)
{
	sim_host::op_set_gpio(dev, line, level);
	gate.pass();
}

kelo_u32 gated_get(struct cx25821_dev *dev, int line)
{
	gate.pass();
	return sim_host::op_get_gpio(dev, line);
}

/* Polls for a state, a bounded while: a library that never reaches it fails, not hangs. */
bool eventually(const std::function<bool()> &done)
{
	auto give_up = std::chrono::steady_clock::now() + 5s;
	while (!done() && std::chrono::steady_clock::now() < give_up)
		std::this_thread::sleep_for(1ms);
	return done();
}

class lifetime_test : public kelo_test {
protected:
	ukern::clock_mode clock_mode() const override { return ukern::clock_mode::real_time; }
};

struct held_command {
	const char *name;
	unsigned int cmd;
	bool pin;		/* a KELO_GPIO set of pin 0, else a command with a u32 argument */
	long result;		/* of the command, the unbind having begun while it was held */
};

/*
 * The command is stopped inside a host operation, then the board is
 * unbound: unbind returns only after the command left the library, and
 * neither the command nor anything else calls the host for the board after.
 */
TEST_F(lifetime_test, unbind_waits_for_a_command_inside_a_host_operation)
{
	const held_command rows[] = {
		{ "scan inside a probe", KELO_I2C_SCAN, false, res_enodev },
		{ "pin set inside set-pin", KELO_GPIO, true, 0 },
		{ "field set inside its read", KELO_REG114_LO, false, 0 },
	};
	for (const held_command &row : rows) {
		SCOPED_TRACE(row.name);
		sim_host &h = make_host();
		h.bind_with(0, gated_xfer, gated_set, gated_get);
		gate.arm();
		unsigned long arg = row.pin ? gpio_record(KELO_GPIO_SET, 0, 1) : u32_arg(3);
		std::atomic<long> result{ 1 };
		std::thread cmd([&] { result = h.ioctl(0, row.cmd, arg); });
		if (!gate.wait_inside()) {
			ADD_FAILURE() << "the command never reached the host";
			gate.open();
			cmd.join();
			continue;
		}

		std::atomic<bool> unbound{ false };
		std::thread unbind([&] {
			h.unbind(0);
			gate.board_gone = true;
			unbound = true;
		});
		EXPECT_TRUE(eventually([&] { return unbound || ukern::drains_waiting() == 1; }));
		EXPECT_FALSE(unbound) << "unbind returned with a command inside the host";
		gate.open();
		cmd.join();
		unbind.join();
		EXPECT_EQ(result, row.result);
		EXPECT_EQ(h.ioctl(0, row.cmd, arg), res_enodev);
		EXPECT_EQ(gate.late_calls, 0);
		host_.reset();
	}
}

struct copy_held_command {
	const char *name;
	unsigned int cmd;
	bool pin;		/* a KELO_GPIO record, else a u32 (in or out) */
	long result;		/* once the page is served, the unbind having returned */
};

/*
 * The command's argument page is not there yet (a userfaultfd or a FUSE
 * file that does not answer): unbind returns while the copy waits, in and
 * out alike, and once served the command calls no host operation.
 */
TEST_F(lifetime_test, unbind_does_not_wait_for_a_command_copying_its_argument)
{
	const copy_held_command rows[] = {
		{ "pin set copying in", KELO_GPIO, true, res_enodev },
		{ "watchdog mode copying in", KELO_WDT, false, res_enodev },
		{ "field set copying in", KELO_REG114_HI, false, res_enodev },
		{ "scan copying its count out", KELO_I2C_SCAN, false, 0 },
		{ "controller read copying out", KELO_MCU_INFO, false, 0 },
	};
	for (const copy_held_command &row : rows) {
		SCOPED_TRACE(row.name);
		sim_host &h = make_host();
		h.bind_with(0, gated_xfer, gated_set, gated_get);
		gate.arm();
		gate.open();
		unsigned long arg = row.cmd == KELO_MCU_INFO ? ukern::umem_map(sizeof(struct mcu_info_s))
				    : row.pin			 ? gpio_record(KELO_GPIO_SET, 0, 1)
								 : u32_arg(3);
		std::atomic<bool> unbound{ false };
		std::atomic<bool> unbound_in_fault{ false };
		std::thread unbind;
		ukern::umem_set_fault_handler([&](unsigned long addr) {
			if (addr != arg || unbind.joinable())
				return;
			unbind = std::thread([&] {
				h.unbind(0);
				gate.board_gone = true;
				unbound = true;
			});
			unbound_in_fault = eventually([&] { return unbound.load(); });
		});
		long result = h.ioctl(0, row.cmd, arg);
		ukern::umem_set_fault_handler(nullptr);
		if (unbind.joinable())
			unbind.join();
		EXPECT_TRUE(unbound_in_fault) << "unbind waited for a page of the caller";
		EXPECT_EQ(result, row.result);
		EXPECT_EQ(gate.late_calls, 0);
		host_.reset();
	}
}

/*
 * Board 0's tick is held inside set-pin and its unbind waits for it;
 * board 1 unbinds and binds meanwhile, and is done before board 0 is.
 */
TEST_F(lifetime_test, one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick)
{
	sim_host &h = make_host(board_setup().boards(2));
	/* The host's operations are one set, the latest bind's: board 1 passes the gate. */
	h.bind(1);
	h.bind_with(0, gated_xfer, gated_set, gated_get);
	gate.arm();
	ASSERT_EQ(h.ioctl(0, KELO_WDT, u32_arg(98)), 0);
	if (!gate.wait_inside()) {	/* the first tick, inside set-pin */
		gate.open();
		FAIL() << "the tick never reached set-pin";
	}

	std::atomic<bool> held_unbound{ false };
	std::thread unbind([&] {
		h.unbind(0);
		held_unbound = true;
	});
	ASSERT_TRUE(eventually([] { return ukern::cancels_waiting() == 1; }));

	std::atomic<bool> other_done{ false };
	std::thread other([&] {
		h.unbind(1);
		h.bind(1);
		other_done = true;
	});
	EXPECT_TRUE(eventually([&] { return other_done.load(); }));
	EXPECT_FALSE(held_unbound) << "board 0's unbind ended first";
	gate.open();
	other.join();
	unbind.join();
	EXPECT_EQ(h.ioctl(1, KELO_WDT, u32_arg(98)), 0) << "board 1 is bound";
}

} // namespace

/* Unload warns with the count of boards still bound, and only then. */
TEST_F(kelo_test, unload_names_the_boards_still_bound)
{
	sim_host &h = bound_host(board_setup().boards(3));
	h.unbind(2);
	struct step {
		int unbind;	/* board to unbind first, or -1 */
		const char *log;
	};
	const step steps[] = {
		{ -1, "<4>kelo-z7-r10: unloaded with 2 board(s) still bound\n\nkelo-z7-r10: tavo_lib_remove" },
		{ 0, "<4>kelo-z7-r10: unloaded with 1 board(s) still bound\n\nkelo-z7-r10: tavo_lib_remove" },
		{ 1, "\nkelo-z7-r10: tavo_lib_remove" },
	};
	for (const step &s : steps) {
		if (s.unbind >= 0)
			h.unbind(s.unbind);
		ukern::log_clear();
		tavo_lib_remove();
		EXPECT_EQ(log(), s.log);
	}
	h.bind(0);
	h.bind(0);
	ukern::log_clear();
	tavo_lib_remove();
	EXPECT_EQ(log(), "<4>kelo-z7-r10: unloaded with 1 board(s) still bound\n\nkelo-z7-r10: tavo_lib_remove")
		<< "a board bound twice counts once";
}
