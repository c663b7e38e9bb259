// SPDX-License-Identifier: GPL-2.0
/*
 * test_face_rules.cpp - the gpiochip and the watchdog device on their
 * frameworks' terms, where the shared cases (face_cases.h) cannot look:
 * they sit in sysfs below the board's I2C adapter; the watchdog core
 * keeps a device whose stop failed at the close active; wdctl leaves a
 * board's watchdog as it found it; the device takes the user's timeout
 * and keeps the kick line its own (gpioinfo names its holder; a member of
 * the device group cannot drive it); a queue of members behind the board
 * lock does not starve the watchdog device's start and stop.
 */
#include <fcntl.h>
#include <linux/watchdog.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

#include "faces.h"

namespace {

using namespace faces;

constexpr unsigned mcu_timeout_s = 5;	/* the controller's own watchdog timeout */

std::string real_path(const std::string &path)
{
	char buf[PATH_MAX];
	return ::realpath(path.c_str(), buf) ? buf : "(" + path + ": none)";
}

std::string node_name(const std::string &node)
{
	return node.substr(node.rfind('/') + 1);
}

class face_rules_test : public face_test {
protected:
	void TearDown() override
	{
		guest::ungrant_group(b.index());
		face_test::TearDown();
		/* A test that switched the controller's watchdog on leaves it off. */
		EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
		EXPECT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
		b.clear_xfers();
	}

	std::string sysfs(const std::string &file)
	{
		std::string name = wdt_node.substr(wdt_node.rfind('/') + 1);
		std::string v = guest::read_file("/sys/class/watchdog/" + name + "/" + file);
		return v.substr(0, v.find('\n'));
	}
};

/* ---- the faces as devices of the board ---- */

TEST_F(face_rules_test, the_faces_sit_below_the_boards_i2c_adapter_in_sysfs)
{
	std::string adapter = real_path("/sys/bus/i2c/devices/i2c-" + std::to_string(b.i2c_bus()));
	EXPECT_EQ(real_path("/sys/bus/gpio/devices/" + node_name(chip_node) + "/.."), adapter);
	EXPECT_EQ(real_path("/sys/class/watchdog/" + node_name(wdt_node) + "/device"), adapter);
}

/* ---- the watchdog tells the truth ---- */

TEST_F(face_rules_test, a_magic_close_the_controller_refuses_leaves_the_device_active_and_kicked)
{
	open_watchdog();
	ASSERT_EQ(b.mcu()["wdt_on"], "1");
	b.clear_xfers();
	b.add_fault("result 0x78 -5");
	std::uint64_t seq = b.pin_seq();
	close_watchdog(true);
	EXPECT_FALSE(mcu_codes(b).empty()) << "the stop asked the controller";
	EXPECT_EQ(b.mcu()["wdt_on"], "1") << "the controller refused: its watchdog is still on";
	EXPECT_EQ(sysfs("state"), "active") << "the core believes the board stopped";
	guest::sleep_ms(1000);
	EXPECT_FALSE(b.line_since(kick_line, seq).empty()) << "nobody kicks the armed board after the failed stop";
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), res_ebusy) << "the device still owns kicking";
	b.clear_faults();
}

/* ---- a board's watchdog left as it was found ---- */

/* The open, "V" and close of the shared cases; here wdctl's. */
TEST_F(face_rules_test, wdctl_leaves_the_boards_watchdog_as_it_found_it)
{
	for (bool switched_on : { true, false }) {	/* through KELO_WDT mode 1, or off */
		SCOPED_TRACE(switched_on ? "on" : "off");
		ASSERT_EQ(b.wdt(switched_on ? KELO_WDT_ON : KELO_WDT_OFF), 0);
		ASSERT_EQ(b.wdt(switched_on ? KELO_WDT_KICK : KELO_WDT_NOKICK), 0);
		b.clear_xfers();
		auto out = guest::run({ "wdctl", wdt_node });
		EXPECT_EQ(out.status, 0) << out.out;
		std::uint64_t seq = b.pin_seq();
		auto codes = mcu_codes(b);
		if (switched_on) {
			EXPECT_EQ(std::count(codes.begin(), codes.end(), 2), 0) << "the controller was switched off";
		} else {
			EXPECT_TRUE(codes.empty() || codes.back() == 2) << "the controller was left on";
		}
		EXPECT_EQ(b.mcu()["wdt_on"], switched_on ? "1" : "0");
		guest::sleep_ms(3000);
		auto kicks = b.line_since(kick_line, seq);
		if (switched_on) {
			EXPECT_GE(kicks.size(), 2u) << "the tick (a kick a second) kicks the switched-on board no more";
			EXPECT_FALSE(judged_reset(b, mcu_timeout_s));
		} else {
			EXPECT_TRUE(kicks.empty());
		}
		EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0) << "the device holds kicking still";
		EXPECT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
	}
}

/* ---- the user's timeout ---- */

TEST_F(face_rules_test, the_timeout_is_the_users_within_the_range_the_device_reports)
{
	open_watchdog();
	watchdog_info info{};
	ASSERT_EQ(::ioctl(wdt_fd, WDIOC_GETSUPPORT, &info), 0);
	EXPECT_TRUE(info.options & WDIOF_SETTIMEOUT) << std::hex << info.options;
	for (int want : { 10, 60, 600 }) {
		SCOPED_TRACE("timeout " + std::to_string(want));
		int t = want;
		EXPECT_EQ(::ioctl(wdt_fd, WDIOC_SETTIMEOUT, &t), 0) << std::strerror(errno);
		EXPECT_EQ(t, want) << "what SETTIMEOUT hands back";
		t = 0;
		EXPECT_EQ(::ioctl(wdt_fd, WDIOC_GETTIMEOUT, &t), 0);
		EXPECT_EQ(t, want);
		EXPECT_EQ(sysfs("timeout"), std::to_string(want));
	}
	long max = std::stol(sysfs("max_timeout"));
	if (max == 0)	/* the core's own bound when the device names none */
		max = UINT_MAX / 1000;
	EXPECT_GE(max, 600) << "systemd's and the watchdog daemon's usual timeouts fit";
	for (long bad : { 0L, max + 1 }) {
		SCOPED_TRACE("timeout " + std::to_string(bad));
		int t = int(bad);
		EXPECT_EQ(::ioctl(wdt_fd, WDIOC_SETTIMEOUT, &t), -1);
		EXPECT_EQ(errno, EINVAL) << std::strerror(errno);
		EXPECT_EQ(::ioctl(wdt_fd, WDIOC_GETTIMEOUT, &t), 0);
		EXPECT_EQ(t, 600) << "a refused timeout changes nothing";
	}
	close_watchdog(true);
	EXPECT_EQ(b.mcu()["wdt_on"], "0");
}

/*
 * A close without 'V' after a timeout longer than the controller's: the
 * core kicks on the user's behalf until the user's timeout is about to
 * run out, and the board then resets.
 */
TEST_F(face_rules_test, a_close_without_magic_lets_the_board_reset_after_the_users_timeout)
{
	constexpr unsigned user_timeout_s = 8;
	open_watchdog();
	int t = user_timeout_s;
	ASSERT_EQ(::ioctl(wdt_fd, WDIOC_SETTIMEOUT, &t), 0) << std::strerror(errno);
	ASSERT_EQ(::ioctl(wdt_fd, WDIOC_KEEPALIVE, 0), 0);
	std::uint64_t seq = b.pin_seq();
	std::uint64_t closed_us = guest::now_us();
	close_watchdog(false);
	guest::sleep_ms(user_timeout_s * 1000 + 3000);

	auto kicks = b.line_since(kick_line, seq);
	ASSERT_FALSE(kicks.empty()) << "nobody kicked after the close: the board resets at the controller's "
				    << mcu_timeout_s << " s, not the user's " << user_timeout_s << " s";
	double last_s = double(kicks.back().time_us - closed_us) / 1e6;
	std::printf("close without 'V', timeout %u s: %zu kicks after the close, the last at %.2f s\n",
		    user_timeout_s, kicks.size(), last_s);
	EXPECT_GE(last_s, user_timeout_s - mcu_timeout_s - 0.5) << "the board resets before the user's timeout";
	EXPECT_LE(last_s, user_timeout_s + 0.3) << "kicked past the user's timeout";
	EXPECT_TRUE(judged_reset(b, mcu_timeout_s)) << "the board does not reset";
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), res_ebusy) << "the device still owns kicking";
}

/* ---- gpiolib ---- */

/* The shared cases show the kick line held; gpioinfo names its holder. */
TEST_F(face_rules_test, gpioinfo_shows_the_library_holding_the_kick_line)
{
	auto r = guest::run({ "gpioinfo", label });
	ASSERT_EQ(r.status, 0) << r.out;
	std::smatch m;
	ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"re(line\s+10:\s+"pin10-kick"\s+("[^"]*"|unused))re")))
		<< r.out;
	EXPECT_NE(m[1], "unused") << "gpioinfo shows nobody holding the kick line";
	EXPECT_NE(m[1].str().find("kick"), std::string::npos) << "held, but not named as the kick line: " << m[1];
}

/* ---- the watchdog device owns the kick line against the private command ---- */

TEST_F(face_rules_test, while_the_device_is_open_a_member_cannot_drive_the_kick_line)
{
	open_watchdog();
	guest::grant_group(b.index());
	struct attempt {
		const char *name;
		std::function<long(guest::board &)> run;
		long want;
	};
	const attempt attempts[] = {
		{ "pin 10 low", [](guest::board &o) { return o.pin_set(10, 0); }, res_ebusy },
		{ "pin 10 high", [](guest::board &o) { return o.pin_set(10, 1); }, res_ebusy },
		{ "KELO_WDT kick", [](guest::board &o) { return o.wdt(KELO_WDT_KICK); }, res_ebusy },
		{ "pin 9 high", [](guest::board &o) { return o.pin_set(9, 1); }, 0 },
	};
	for (const attempt &a : attempts) {
		SCOPED_TRACE(a.name);
		pid_t pid = ::fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			if (!guest::become_member())
				::_exit(120);
			guest::board own(b.index());
			::_exit(int(-a.run(own)) & 0xff);
		}
		EXPECT_EQ(guest::exit_status(pid), int(-a.want));
	}
	close_watchdog(true);
	EXPECT_EQ(guest::exit_status(guest::spawn_command(b.index(), [](guest::board &o) { return o.pin_set(10, 1); })), 0)
		<< "once closed, the private pin command drives pin 10 again";
}

/* ---- no queue of members starves the watchdog device ---- */

TEST_F(face_rules_test, the_start_and_stop_wait_at_most_about_one_command_behind_forty_members)
{
	constexpr int members = 40;
	constexpr std::uint64_t bound_us = 500000;	/* a command holds the board ~64 ms */
	guest::grant_group(b.index());
	std::vector<pid_t> pids;
	for (int i = 0; i < members; i++) {
		pid_t pid = ::fork();
		ASSERT_GE(pid, 0);
		if (pid == 0) {
			if (!guest::become_member())
				::_exit(120);
			guest::board own(b.index());
			for (;;) {
				mcu_info_s info{};
				own.ioctl(KELO_MCU_INFO, &info);
			}
		}
		pids.push_back(pid);
	}
	guest::sleep_ms(1000);	/* every member queued behind the board lock */
	constexpr int rounds = 3;
	std::uint64_t start_us = 0, stop_us = 0;	/* the longest of the rounds */
	int open_errno = 0;
	for (int i = 0; i < rounds && !open_errno; i++) {
		std::uint64_t t0 = guest::now_us();
		int fd = ::open(wdt_node.c_str(), O_WRONLY | O_CLOEXEC);
		start_us = std::max(start_us, guest::now_us() - t0);
		if (fd < 0) {
			open_errno = errno;
			break;
		}
		EXPECT_EQ(::write(fd, "V", 1), 1);
		t0 = guest::now_us();
		EXPECT_EQ(::close(fd), 0);
		stop_us = std::max(stop_us, guest::now_us() - t0);
	}
	for (pid_t pid : pids)
		::kill(pid, SIGKILL);
	for (pid_t pid : pids)
		EXPECT_EQ(guest::exit_status(pid), 128 + SIGKILL) << "a member ended early";
	ASSERT_EQ(open_errno, 0) << "the open failed: " << std::strerror(open_errno);
	std::printf("behind %d members looping KELO_MCU_INFO, the longest of %d rounds: start %.1f ms, stop %.1f ms\n",
		    members, rounds, start_us / 1000.0, stop_us / 1000.0);
	EXPECT_LT(start_us, bound_us);
	EXPECT_LT(stop_us, bound_us);
	EXPECT_EQ(b.mcu()["wdt_on"], "0") << "the stop reached the controller";
}

} // namespace
