// SPDX-License-Identifier: GPL-2.0
/*
 * test_misuse.cpp - the library when its callers misbehave or contend:
 * the cases the unit suite runs too (unbound_cases.h, misuse_cases.h),
 * and what only a kernel shows: racing controller modes, the board lock
 * as lockdep sees it, and an unprivileged caller's log lines kept to the
 * kernel's rate limit.
 */
#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "guest_fixture.h"
#include "guest_test_board.h"
#include "misuse_cases.h"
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

/* ---- a register update whose read did not complete, the board lock ---- */

/* The cases the unit suite runs too (misuse_cases.h), through /dev/kelo0. */
using reg_read_test = board_test;
using board_lock_test = board_test;

TEST_F(reg_read_test, a_field_command_whose_read_did_not_complete_writes_nothing)
{
	guest_test_board t(b);
	misuse_cases::a_field_command_whose_read_did_not_complete_writes_nothing(t);
}

/* The holder a scan of 1.28 s or more; each waiter is seen asleep in its killable wait, then killed. */
TEST_F(board_lock_test, a_killed_waiter_does_no_bus_work)
{
	guest_test_board t(b);
	misuse_cases::a_killed_waiter_does_no_bus_work(t);
}

TEST_F(board_lock_test, a_killed_controller_mode_changes_neither_kicking_nor_the_controller)
{
	guest_test_board t(b);
	misuse_cases::a_killed_controller_mode_changes_neither_kicking_nor_the_controller(t);
}

TEST_F(board_lock_test, kick_modes_and_pins_do_not_wait_for_the_bus)
{
	guest_test_board t(b);
	misuse_cases::kick_modes_and_pins_do_not_wait_for_the_bus(t);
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
