// SPDX-License-Identifier: GPL-2.0
/*
 * test_misuse.cpp - the library when its callers misbehave or contend:
 * commands that a host forwards for a board that is not bound, a register
 * update whose read fails, a waiter for the board lock that sleeps and can
 * be killed, and a kick mode that does not wait behind the bus.
 */
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "guest_fixture.h"

namespace {

/* ---- commands for a board that is not bound ---- */

struct command_row {
	const char *name;
	unsigned int cmd;
};

constexpr command_row commands[] = {
	{ "gpio", KELO_GPIO },
	{ "wdt", KELO_WDT },
	{ "mcu_info", KELO_MCU_INFO },
	{ "i2c_scan", KELO_I2C_SCAN },
	{ "reg114_lo", KELO_REG114_LO },
	{ "reg114_hi", KELO_REG114_HI },
	{ "unknown", 0x40046904u },
};

class unbound_test : public board_test {
protected:
	void TearDown() override
	{
		b.set_forward_unbound(false);
		if (!b.bound())
			b.bind();
		board_test::TearDown();
	}

	/* Every command is refused before any work: no log, bus or pin traffic. */
	void expect_every_command_refused()
	{
		std::uint64_t pins = b.pin_seq();
		b.clear_xfers();
		guest::kmsg log;
		for (const command_row &row : commands) {
			SCOPED_TRACE(row.name);
			union {
				kelo_gpio_s pin;
				std::uint32_t value;
			} arg = {};
			arg.pin = { KELO_GPIO_GET, 0, 0x5a5a5a5a };
			if (row.cmd != KELO_GPIO)
				arg.value = 1;
			EXPECT_EQ(b.ioctl(row.cmd, &arg), res_enodev);
			if (row.cmd == KELO_GPIO) {
				EXPECT_EQ(arg.pin.value, 0x5a5a5a5au) << "nothing copied back";
			}
		}
		EXPECT_TRUE(log.take_texts().empty());
		EXPECT_TRUE(b.xfers().empty());
		EXPECT_EQ(b.pin_seq(), pins);
		EXPECT_EQ(b.rec("wdt_flag"), 0);
	}
};

TEST_F(unbound_test, an_unbound_board_refuses_what_a_host_forwards)
{
	b.unbind();
	b.set_forward_unbound(true);
	expect_every_command_refused();
}

TEST_F(unbound_test, a_board_never_bound_refuses_what_a_host_forwards)
{
	b.unbind();
	b.zero_record();
	b.set_forward_unbound(true);
	expect_every_command_refused();
	b.bind();
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), 0) << "bound again, it serves commands";
	EXPECT_EQ(b.rec("wdt_flag"), 1);
}

/* ---- register 0x114 after a failed read ---- */

using reg_read_test = board_test;

TEST_F(reg_read_test, a_failed_read_sends_no_write_and_returns_eio)
{
	b.set_reg(0x114, 0xffffffff);
	b.add_fault("result 0x44 -5");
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

/* ---- the board lock ---- */

/* A child process that issues count controller-information commands. */
pid_t spawn_mcu_info(int count)
{
	pid_t pid = fork();
	if (pid == 0) {
		guest::board own(0);
		for (int i = 0; i < count; i++) {
			mcu_info_s info;
			if (own.ioctl(KELO_MCU_INFO, &info) != 0)
				_exit(1);
		}
		_exit(0);
	}
	return pid;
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

/* The scheduler state letter of a process ('R', 'S', 'D', ...). */
char proc_state(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::size_t paren = stat.rfind(')');
	return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

int exit_status(pid_t pid)
{
	int status = 0;
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

/* One try: a waiter behind an owner's controller reads, killed once it sleeps. */
struct kill_try {
	bool seen_asleep;	/* in 'D', the killable wait */
	bool killed;		/* died of the SIGKILL */
	bool waiter_ran;	/* its command reached the bus all the same */
};

kill_try kill_a_waiter(guest::board &b)
{
	constexpr int owner_commands = 4;
	kill_try t = {};
	b.clear_xfers();
	pid_t owner = spawn_mcu_info(owner_commands);
	if (owner <= 0 || !wait_for_xfers(b, 1, 2000))
		return t;
	pid_t waiter = spawn_mcu_info(1);
	if (waiter <= 0)
		return t;
	/* Polled closely: the owner hands the lock on after each 60 ms command. */
	for (int i = 0; i < 20000 && !t.seen_asleep; i++) {
		t.seen_asleep = proc_state(waiter) == 'D';
		if (!t.seen_asleep)
			usleep(50);
	}
	kill(waiter, SIGKILL);
	t.killed = exit_status(waiter) == 128 + SIGKILL;
	exit_status(owner);
	t.waiter_ran = b.xfers().size() != std::size_t(6 * owner_commands);
	return t;
}

using board_lock_test = board_test;

/*
 * While one process reads the controller (60 ms of busy waits under the
 * lock), a second one that wants the lock sleeps instead of spinning on
 * the owner, and dies at once when killed: its command never runs. The
 * kill races the owner's hand-over of the lock, which a slow kernel may
 * win, so it has three tries; a wait that is not killable loses all.
 */
TEST_F(board_lock_test, a_waiter_sleeps_and_dies_when_killed)
{
	bool died_waiting = false;
	for (int attempt = 0; attempt < 3 && !died_waiting; attempt++) {
		SCOPED_TRACE("try " + std::to_string(attempt));
		kill_try t = kill_a_waiter(b);
		EXPECT_TRUE(t.seen_asleep) << "the waiter sleeps (killable) rather than runs";
		EXPECT_TRUE(t.killed);
		died_waiting = t.seen_asleep && t.killed && !t.waiter_ran;
	}
	EXPECT_TRUE(died_waiting) << "a killed waiter's command never ran";
}

/* A kick mode returns while another process holds the bus. */
TEST_F(board_lock_test, a_kick_mode_does_not_wait_for_a_controller_read)
{
	pid_t owner = spawn_mcu_info(1);
	ASSERT_GT(owner, 0);
	ASSERT_TRUE(wait_for_xfers(b, 1, 2000)) << "the owner's first request";
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), 0);
	std::uint64_t kicked_us = guest::now_us();
	EXPECT_EQ(b.rec("wdt_flag"), 1);
	EXPECT_EQ(exit_status(owner), 0);

	auto x = b.xfers();
	ASSERT_EQ(x.size(), 6u);
	EXPECT_LT(kicked_us, x.back().time_us) << "mode 98 returned before the owner's last reply";
}

} // namespace
