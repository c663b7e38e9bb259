// SPDX-License-Identifier: GPL-2.0
/*
 * test_misuse.cpp - the library when its callers misbehave or contend:
 * commands that a host forwards for a board that is not bound, a register
 * update whose read does not complete, a waiter for the board lock that
 * sleeps and can be killed (a controller mode among them), racing
 * controller modes, a kick mode that does not wait behind the bus, and
 * an unprivileged caller's log lines kept to the kernel's rate limit.
 */
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "guest_fixture.h"
#include "guest_test_board.h"
#include "kelo_commands.hpp"
#include "unbound_cases.h"

namespace {

/* ---- commands for a board that is not bound ---- */

class unbound_test : public board_test {
protected:
	void TearDown() override
	{
		b.set_forward_unbound(false);
		if (!b.bound())
			b.bind();
		board_test::TearDown();
	}
};

/* The cases the unit suite runs too (unbound_cases.h), through /dev/kelo0. */
TEST_F(unbound_test, an_unbound_board_refuses_what_a_host_forwards)
{
	guest_test_board t(b);
	unbound_cases::an_unbound_board_refuses_every_command(t);
}

TEST_F(unbound_test, a_board_never_bound_refuses_what_a_host_forwards)
{
	guest_test_board t(b);
	unbound_cases::a_never_bound_board_refuses_every_command(t);
}

/* ---- register 0x114 after a read that did not complete ---- */

using reg_read_test = board_test;

/*
 * The read of the read-modify-write is a transfer of two messages: one
 * that fails, or that completes only its first message (the reply never
 * came), sends no write and returns -EIO.
 */
TEST_F(reg_read_test, a_read_that_did_not_complete_sends_no_write_and_returns_eio)
{
	for (const char *fault : { "result 0x44 -5", "result 0x44 1", "result 0x44 0" }) {
		SCOPED_TRACE(fault);
		b.set_reg(0x114, 0xffffffff);
		b.add_fault(fault);
		b.clear_xfers();
		for (unsigned int cmd : { KELO_REG114_LO, KELO_REG114_HI }) {
			std::uint32_t value = 2;
			EXPECT_EQ(b.ioctl(cmd, &value), res_eio);
		}
		auto x = b.xfers();
		ASSERT_EQ(x.size(), 2u) << "two reads, no write";
		EXPECT_EQ(x[0].num, 2);
		EXPECT_EQ(x[1].num, 2);
		b.clear_faults();
		EXPECT_EQ(b.reg(0x114), 0xffffffffu);
	}
}

/* ---- the board lock ---- */

constexpr int scan_probes = 128;
/* Each probe sleeps this long after its transfer: the scan holds the lock >= 1.28 s. */
constexpr unsigned int slow_probe_us = 10000;

long scan(guest::board &own)
{
	std::uint32_t found = 0;
	return own.ioctl(KELO_I2C_SCAN, &found);
}

long mcu_info(guest::board &own)
{
	mcu_info_s info;
	return own.ioctl(KELO_MCU_INFO, &info);
}

/* Waits until the board's transfer log holds at least n transfers. */
bool wait_for_xfers(guest::board &b, std::size_t n, unsigned int timeout_ms)
{
	for (unsigned int waited = 0; waited < timeout_ms; waited += 2) {
		if (b.xfers().size() >= n)
			return true;
		guest::sleep_ms(2);
	}
	return false;
}

/* One try of a waiter for the board lock behind a slow scan, killed once it sleeps. */
struct kill_try {
	bool counts;		/* seen asleep, and dead, while the scan held the lock */
	bool killed;		/* died of the SIGKILL */
	bool waiter_ran;	/* its command reached the bus all the same */
};

/*
 * The scan holds the lock for a second or more, so the try waits for a
 * state (the waiter asleep) rather than racing a hand-over; a try in which
 * the scan ended first, on a machine too slow for it, does not count.
 */
kill_try kill_a_waiter(guest::board &b, const std::function<long(guest::board &)> &waiter_cmd)
{
	kill_try t = {};
	b.set_xfer_delay_us(slow_probe_us);
	b.clear_xfers();
	pid_t owner = guest::spawn_command(b.index(), scan);
	if (!wait_for_xfers(b, 1, 10000)) {
		guest::exit_status(owner);
		return t;
	}
	pid_t waiter = guest::spawn_command(b.index(), waiter_cmd);
	bool asleep = false;
	auto scanning = [&] { return b.xfers().size() < std::size_t(scan_probes); };
	while (!asleep && scanning()) {
		asleep = guest::task_state(waiter) == 'D';
		if (!asleep)
			usleep(200);
	}
	kill(waiter, SIGKILL);
	t.killed = guest::exit_status(waiter) == 128 + SIGKILL;
	t.counts = asleep && scanning();
	EXPECT_EQ(guest::exit_status(owner), 0);
	b.set_xfer_delay_us(0);
	t.waiter_ran = b.xfers().size() != std::size_t(scan_probes);
	return t;
}

using board_lock_test = board_test;

/*
 * While one process scans a slow bus under the lock, a second one that
 * wants the lock sleeps (killable) instead of running, and dies at once
 * when killed: its command never reaches the bus.
 */
TEST_F(board_lock_test, a_waiter_sleeps_and_dies_when_killed)
{
	int counted = 0;
	for (int attempt = 0; attempt < 3 && !counted; attempt++) {
		kill_try t = kill_a_waiter(b, mcu_info);
		if (!t.counts)
			continue;
		counted++;
		EXPECT_TRUE(t.killed);
		EXPECT_FALSE(t.waiter_ran) << "a killed waiter's command never runs";
	}
	EXPECT_EQ(counted, 1) << "the waiter was never seen asleep while the scan held the lock";
}

/*
 * Modes 1 and 2 switch kicking and tell the controller together, under
 * the lock: one killed while it waits for the lock changes neither.
 */
TEST_F(board_lock_test, a_killed_controller_mode_changes_neither_kicking_nor_the_controller)
{
	struct mode_row {
		std::uint32_t before;	/* the mode the board is in */
		std::uint32_t killed;	/* the mode whose caller is killed */
	};
	for (mode_row row : { mode_row{ KELO_WDT_OFF, KELO_WDT_ON }, mode_row{ KELO_WDT_ON, KELO_WDT_OFF } }) {
		SCOPED_TRACE("mode " + std::to_string(row.killed));
		ASSERT_EQ(b.wdt(row.before), 0);
		long long flag = b.rec("wdt_flag");
		auto mcu = b.mcu();
		int counted = 0;
		for (int attempt = 0; attempt < 3 && !counted; attempt++) {
			std::uint32_t mode = row.killed;
			kill_try t = kill_a_waiter(b, [mode](guest::board &own) { return own.wdt(mode); });
			if (!t.counts)
				continue;
			counted++;
			EXPECT_TRUE(t.killed);
			EXPECT_FALSE(t.waiter_ran);
			EXPECT_EQ(b.rec("wdt_flag"), flag) << "kicking as before";
			EXPECT_EQ(b.mcu()["wdt_on"], mcu["wdt_on"]);
			EXPECT_EQ(b.mcu()["wdt_commands"], mcu["wdt_commands"]) << "the controller untold";
		}
		EXPECT_EQ(counted, 1) << "the waiter was never seen asleep while the scan held the lock";
	}
	EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
}

/* Modes 1 and 2 from two processes at once end with kicking and the controller agreeing. */
TEST_F(board_lock_test, racing_controller_modes_leave_kicking_and_the_controller_agreeing)
{
	for (int round = 0; round < 20; round++) {
		SCOPED_TRACE("round " + std::to_string(round));
		pid_t on = guest::spawn_command(b.index(), [](guest::board &own) { return own.wdt(KELO_WDT_ON); });
		pid_t off = guest::spawn_command(b.index(), [](guest::board &own) { return own.wdt(KELO_WDT_OFF); });
		EXPECT_EQ(guest::exit_status(on), 0);
		EXPECT_EQ(guest::exit_status(off), 0);
		EXPECT_EQ(std::to_string(b.rec("wdt_flag")), b.mcu()["wdt_on"]);
	}
	EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
}

/*
 * The board lock is a lock lockdep sees. With the host's lock_cycle, a
 * command takes the board lock under a host mutex, and a bind, holding
 * the board lock for its controller reads, takes that mutex in its
 * transfers: on a kernel with lockdep the two orders make a report. Run
 * by hand on the debug kernel (the report fails the guest's run, as every
 * checker's report does): --gtest_also_run_disabled_tests
 * --gtest_filter='*lockdep*'.
 */
TEST_F(board_lock_test, DISABLED_lockdep_reports_a_host_lock_taken_in_both_orders)
{
	if (access("/proc/lockdep", F_OK) != 0)
		GTEST_SKIP() << "a kernel without lockdep";
	guest::kmsg log;
	b.set_lock_cycle(true);
	std::uint32_t value = 1;
	EXPECT_EQ(b.ioctl(KELO_REG114_LO, &value), 0) << "the host mutex, then the board lock";
	b.unbind();
	b.bind();	/* the board lock, then the host mutex */
	b.set_lock_cycle(false);
	std::string report;
	for (const std::string &t : log.take_texts())
		report += t + "\n";
	EXPECT_NE(report.find("possible circular locking dependency detected"), std::string::npos) << report;
	EXPECT_NE(report.find("kelo_board_lock"), std::string::npos) << report;
}

/* A kick mode returns while another process holds the bus. */
TEST_F(board_lock_test, a_kick_mode_does_not_wait_for_a_controller_read)
{
	pid_t owner = guest::spawn_command(b.index(), mcu_info);
	ASSERT_GT(owner, 0);
	ASSERT_TRUE(wait_for_xfers(b, 1, 2000)) << "the owner's first request";
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), 0);
	std::uint64_t kicked_us = guest::now_us();
	EXPECT_EQ(b.rec("wdt_flag"), 1);
	EXPECT_EQ(guest::exit_status(owner), 0);

	auto x = b.xfers();
	ASSERT_EQ(x.size(), 6u);
	EXPECT_LT(kicked_us, x.back().time_us) << "mode 98 returned before the owner's last reply";
}

/* ---- the log's rate limit ---- */

/* The fixture's uid for a caller without privilege. */
constexpr uid_t nobody = 65534;

/* Lines of the kernel log holding what. */
int count_of(const std::vector<std::string> &texts, const std::string &what)
{
	int n = 0;
	for (const std::string &t : texts)
		for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1))
			n++;
	return n;
}

/*
 * A process that dropped its privilege, holding the board's node open as
 * a group member would, loops on a refused pin for a second: the log gets
 * the kernel's burst of its lines and no more, and once the interval is
 * over, the count of those suppressed. Its refusals are unchanged.
 */
TEST_F(board_test, an_unprivileged_callers_log_lines_keep_to_the_rate_limit)
{
	guest::kmsg log;
	int pipefd[2];
	ASSERT_EQ(::pipe(pipefd), 0);
	pid_t child = ::fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		if (::setgid(nobody) || ::setuid(nobody))
			::_exit(3);
		long calls = 0;
		bool refused = true;
		auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
		while (std::chrono::steady_clock::now() < until) {
			kelo_gpio_s rec = { KELO_GPIO_SET, 12, 0 };
			refused = refused && b.ioctl(KELO_GPIO, &rec) == -EFAULT;
			calls++;
		}
		guest::sleep_ms(5200);
		kelo_gpio_s rec = { KELO_GPIO_SET, 12, 0 };
		refused = refused && b.ioctl(KELO_GPIO, &rec) == -EFAULT;
		(void)!::write(pipefd[1], &calls, sizeof(calls));
		::_exit(refused ? 0 : 4);
	}
	::close(pipefd[1]);
	long calls = 0;
	EXPECT_EQ(::read(pipefd[0], &calls, sizeof(calls)), ssize_t(sizeof(calls)));
	::close(pipefd[0]);
	int status = 0;
	ASSERT_EQ(::waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

	auto texts = log.take_texts();
	int lines = count_of(texts, "pio num  12 over");
	std::printf("rate limit: %ld refused calls in 1 s wrote %d lines\n", calls, lines);
	EXPECT_GT(calls, 100);
	EXPECT_GE(lines, 10) << "the burst";
	EXPECT_LE(lines, 11) << "the burst, and the one after the interval";
	EXPECT_EQ(count_of(texts, "kelo-z7-r10: "), 1) << guest::show(texts);
	EXPECT_EQ(count_of(texts, " callbacks suppressed"), 1) << guest::show(texts);
}

TEST_F(board_test, a_privileged_callers_commands_log_every_line)
{
	guest::kmsg log;
	for (int i = 0; i < 15; i++) {
		kelo_gpio_s rec = { KELO_GPIO_SET, 12, 0 };
		EXPECT_EQ(b.ioctl(KELO_GPIO, &rec), -EFAULT);
	}
	EXPECT_EQ(count_of(log.take_texts(), "pio num  12 over"), 15);
}

} // namespace
