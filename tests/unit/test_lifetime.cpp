// SPDX-License-Identifier: GPL-2.0
/*
 * A board's lifetime, in real time, with a host that does not serialise
 * its commands against unbind: the cases both worlds share
 * (lifetime_cases.h), and what only user space can show: a command whose
 * argument page is not there keeps no unbind waiting, and unload names
 * the boards left bound.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fixture.h"
#include "host_gate.h"
#include "lifetime_cases.h"
#include "sim_test_board.h"
#include "test_results.h"

using namespace std::chrono_literals;

namespace {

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

/* The cases the guest suite runs too (lifetime_cases.h), over the simulated host. */
TEST_F(lifetime_test, unbind_waits_for_a_command_inside_a_host_operation)
{
	sim_test_board b(make_host(), 0);
	b.bind();
	lifetime_cases::unbind_waits_for_a_command_inside_a_host_operation(b);
}

TEST_F(lifetime_test, one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick)
{
	sim_host &h = make_host(board_setup().boards(2));
	sim_test_board held(h, 0), other(h, 1);
	other.bind();
	held.bind();
	lifetime_cases::one_boards_bind_and_unbind_do_not_wait_for_another_boards_tick(held, other);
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
		gate.forget(h.dev(0));
		h.bind_with(0, gated_xfer, gated_set, gated_get);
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
				gate.set_gone(h.dev(0), true);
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
		EXPECT_EQ(gate.late_calls(h.dev(0)), 0);
		gate.forget(h.dev(0));
		host_.reset();
	}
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
