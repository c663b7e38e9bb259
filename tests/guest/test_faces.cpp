// SPDX-License-Identifier: GPL-2.0
/*
 * test_faces.cpp - the board's gpio_chip and watchdog device as clients
 * that know nothing of the library see them: the cases the unit suite runs
 * too (face_cases.h) through the GPIO character device and /dev/watchdogN,
 * then the gpiod tools, wdctl and Debian's watchdog daemon.
 *
 * kelo_simhost does not model the controller's expiry. A board resets, as
 * in the simulator, when its controller's watchdog is on and line 7 has
 * not changed for the timeout; the tests judge that from the controller
 * state and the set-pin history.
 */
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/watchdog.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <regex>
#include <sstream>

#include "face_cases.h"
#include "faces.h"
#include "guest_face_board.h"

namespace {

using namespace faces;

constexpr int kick_pin = 10;	/* held by the library in gpiolib */
constexpr unsigned default_timeout_s = 5;	/* the library's documented default */
const char *const watchdog_daemon = "/usr/sbin/watchdog";

struct line_info {
	std::string name;
	std::string direction;
};

/* gpioinfo's lines: "line   N:  "name"  consumer  direction ..." */
std::vector<line_info> gpioinfo_lines(const std::string &out)
{
	static const std::regex row(R"re(^\s*line\s+(\d+):\s+"([^"]*)"\s+(?:unused|"[^"]*")\s+(input|output))re");
	std::vector<line_info> lines;
	std::istringstream in(out);
	std::string text;
	std::smatch m;
	while (std::getline(in, text))
		if (std::regex_search(text, m, row))
			lines.push_back({ m[2], m[3] });
	return lines;
}

/* The shared cases start and end with the controller's watchdog off, as a bind leaves it. */
class faces_test : public face_test {
protected:
	void SetUp() override
	{
		face_test::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_EQ(b.wdt(KELO_WDT_OFF), 0);
		ASSERT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
		b.clear_xfers();
	}
	void TearDown() override
	{
		face_test::TearDown();
		EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
		EXPECT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
		b.clear_xfers();
	}
};

} // namespace

/* ---- the cases the unit suite runs too (face_cases.h) ---- */

TEST_F(faces_test, lines_read_drive_and_refuse_as_the_pin_table_says)
{
	guest_face_board t(b);
	face_cases::lines_read_drive_and_refuse_as_the_pin_table_says(t);
}

TEST_F(faces_test, lines_are_named_after_their_pins)
{
	guest_face_board t(b);
	face_cases::lines_are_named_after_their_pins(t);
}

TEST_F(faces_test, direction_is_fixed_for_one_way_pins_and_follows_the_chip_for_the_others)
{
	guest_face_board t(b);
	face_cases::direction_is_fixed_for_one_way_pins_and_follows_the_chip_for_the_others(t);
}

TEST_F(faces_test, the_kick_line_is_the_librarys_and_a_request_of_it_is_busy)
{
	guest_face_board t(b);
	face_cases::the_kick_line_is_the_librarys_and_a_request_of_it_is_busy(t);
}

TEST_F(faces_test, a_read_of_a_driven_line_gives_its_level_and_logs_nothing)
{
	guest_face_board t(b);
	face_cases::a_read_of_a_driven_line_gives_its_level_and_logs_nothing(t);
}

TEST_F(faces_test, refusals_through_the_chip_are_rate_limited_for_everyone)
{
	guest_face_board t(b);
	face_cases::refusals_through_the_chip_are_rate_limited_for_everyone(t);
}

TEST_F(faces_test, an_open_switches_the_controller_on_and_only_keep_alives_kick)
{
	guest_face_board t(b);
	face_cases::an_open_switches_the_controller_on_and_only_keep_alives_kick(t);
}

TEST_F(faces_test, a_magic_close_is_mode_2_and_kicking_goes_back_to_the_tick)
{
	guest_face_board t(b);
	face_cases::a_magic_close_is_mode_2_and_kicking_goes_back_to_the_tick(t);
}

TEST_F(faces_test, disablecard_stops_and_enablecard_starts_again)
{
	guest_face_board t(b);
	face_cases::disablecard_stops_and_enablecard_starts_again(t);
}

TEST_F(faces_test, keep_alives_continue_the_ticks_alternation)
{
	guest_face_board t(b);
	face_cases::keep_alives_continue_the_ticks_alternation(t);
}

TEST_F(faces_test, kelo_wdt_and_the_kick_pin_are_busy_while_the_device_owns_kicking)
{
	guest_face_board t(b);
	face_cases::kelo_wdt_and_the_kick_pin_are_busy_while_the_device_owns_kicking(t);
}

TEST_F(faces_test, start_and_stop_fail_with_the_controller_and_change_nothing)
{
	guest_face_board t(b);
	face_cases::start_and_stop_fail_with_the_controller_and_change_nothing(t);
}

TEST_F(faces_test, a_failed_start_hands_the_opener_an_errno_whatever_the_transfer_returned)
{
	guest_face_board t(b);
	face_cases::a_failed_start_hands_the_opener_an_errno_whatever_the_transfer_returned(t);
}

TEST_F(faces_test, the_device_leaves_a_board_switched_on_through_kelo_wdt_as_it_found_it)
{
	guest_face_board t(b);
	face_cases::the_device_leaves_a_board_switched_on_through_kelo_wdt_as_it_found_it(t);
}

TEST_F(faces_test, a_line_and_a_watchdog_held_across_unbind_fail_and_reach_nothing)
{
	guest_face_board t(b);
	face_cases::a_line_and_a_watchdog_held_across_unbind_fail_and_reach_nothing(t);
}


/* ---- the gpiod tools ---- */

TEST_F(face_test, gpioinfo_lists_the_pins_by_name_with_their_directions)
{
	b.unbind();	/* a fresh chip: no line driven through it yet */
	b.bind();
	auto r = guest::run({ "gpioinfo", label });
	ASSERT_EQ(r.status, 0) << r.out;
	auto lines = gpioinfo_lines(r.out);
	// Fatal, because the loop below indexes lines by pin number.
	ASSERT_EQ(lines.size(), std::size_t(KELO_PIO_COUNT)) << r.out;
	for (int pin = 0; pin < KELO_PIO_COUNT; pin++) {
		SCOPED_TRACE("pin " + std::to_string(pin));
		EXPECT_EQ(lines[pin].name, pin == 10 ? "pin10-kick" : "pin" + std::to_string(pin));
		/* Only the drive-only pins are outputs before anyone drives a line. */
		bool out_only = !guest::pio_table[pin].readable;
		EXPECT_EQ(lines[pin].direction, out_only ? "output" : "input");
	}
}

TEST_F(face_test, gpioget_and_gpioset_do_what_the_pin_table_allows_and_nothing_else)
{
	guest::kmsg log;
	for (int pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &p = guest::pio_table[pin];
		SCOPED_TRACE("pin " + std::to_string(pin) + " line " + std::to_string(p.line));
		const std::string offset = std::to_string(pin);

		for (int level : { 1, 0 }) {
			b.set_levels(level ? 1u << p.line : ~(1u << p.line));
			std::uint64_t seq = b.pin_seq();
			auto r = guest::run({ "gpioget", label, offset });
			if (p.readable) {
				EXPECT_EQ(r.status, 0) << r.out;
				EXPECT_EQ(r.out, std::to_string(level) + "\n");
			} else {
				EXPECT_NE(r.status, 0) << r.out;
				EXPECT_TRUE(b.pins_since(seq).empty()) << "a refused read drives nothing";
			}
		}
		auto texts = log.take_texts();
		/* The kick line is the library's: requesting it fails before any callback. */
		if (!p.readable && pin != kick_pin) {
			EXPECT_NE(guest::show(texts).find("PIO " + offset + " not support input"),
				  std::string::npos) << guest::show(texts);
		}

		for (int level : { 1, 0 }) {
			std::uint64_t seq = b.pin_seq();
			auto r = guest::run({ "gpioset", label, offset + "=" + std::to_string(level) });
			auto by_chip = b.pins_since(seq);
			if (!p.drivable || pin == kick_pin) {
				EXPECT_NE(r.status, 0) << r.out;
				EXPECT_TRUE(by_chip.empty()) << "a refused drive drives nothing";
				continue;
			}
			EXPECT_EQ(r.status, 0) << r.out;
			ASSERT_EQ(by_chip.size(), 1u);
			EXPECT_EQ(by_chip[0].line, p.line);
			EXPECT_EQ(by_chip[0].level, level);
			EXPECT_EQ((b.levels() >> p.line) & 1u, std::uint32_t(level));

			/* The pin command changes the bridge line the same way. */
			seq = b.pin_seq();
			ASSERT_EQ(b.pin_set(pin, std::uint32_t(level)), 0);
			auto by_cmd = b.pins_since(seq);
			ASSERT_EQ(by_cmd.size(), 1u);
			EXPECT_EQ(by_cmd[0].line, by_chip[0].line);
			EXPECT_EQ(by_cmd[0].level, by_chip[0].level);
		}
		texts = log.take_texts();
		if (!p.drivable) {
			EXPECT_NE(guest::show(texts).find("PIO " + offset + " not support output"),
				  std::string::npos) << guest::show(texts);
		}
	}
	EXPECT_TRUE(b.xfers().empty()) << "pins make no bus traffic";
}

/*
 * What the shared case cannot see: a line held across the unbind keeps
 * the library's module only where gpiolib keeps it (6.1).
 */
TEST_F(face_test, a_line_held_across_unbind_keeps_the_module_only_where_gpiolib_does)
{
	const std::string refcnt = "/sys/module/tavo_lib_cx25821/refcnt";
	const long refs = std::stol(guest::read_file(refcnt));
	int chip = ::open(chip_node.c_str(), O_RDONLY | O_CLOEXEC);
	ASSERT_GE(chip, 0);
	gpio_v2_line_request req{};
	req.offsets[0] = 0;
	req.num_lines = 1;
	req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
	std::strcpy(req.consumer, "kelo-guest-test");
	ASSERT_EQ(::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req), 0) << std::strerror(errno);
	::close(chip);
	b.unbind();
	::close(req.fd);
	long kept = guest::gpiolib_keeps_removed_lines_module() ? 1 : 0;
	EXPECT_EQ(std::stol(guest::read_file(refcnt)), refs + kept);

	b.bind();
	auto r = guest::run({ "gpioset", label, "0=1" });
	EXPECT_EQ(r.status, 0) << "the new binding's chip works: " << r.out;
}

/* ---- the watchdog device ---- */

TEST_F(face_test, wdctl_shows_the_identity_and_the_timeout_and_leaves_the_board_alone)
{
	auto r = guest::run({ "wdctl", wdt_node });
	ASSERT_EQ(r.status, 0) << r.out;
	EXPECT_NE(r.out.find(label), std::string::npos) << r.out;
	EXPECT_TRUE(std::regex_search(r.out, std::regex("Timeout:\\s+" + std::to_string(default_timeout_s) +
							 " seconds")))
		<< r.out;
	EXPECT_NE(r.out.find("MAGICCLOSE"), std::string::npos) << r.out;
	EXPECT_NE(b.mcu()["wdt_on"], "1") << "wdctl left the board's watchdog on";
	// Success here also shows that the watchdog device does not own kicking; it would be -EBUSY
	// otherwise.
	EXPECT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
}

TEST_F(face_test, a_close_without_magic_leaves_nobody_kicking_and_the_board_resets)
{
	guest::kmsg log;
	open_watchdog();
	ASSERT_EQ(::write(wdt_fd, "k", 1), 1);
	close_watchdog(false);
	EXPECT_NE(guest::show(log.take_texts()).find("did not stop"), std::string::npos);
	EXPECT_EQ(mcu_codes(b), std::vector<int>{ 1 }) << "the controller was not switched off";
	std::uint64_t seq = b.pin_seq();
	EXPECT_EQ(b.wdt(KELO_WDT_KICK), -EBUSY) << "the device still owns kicking";
	// 6500 ms with a 5 s timeout: the whole timeout after the last kick, with 1.5 s to spare. The
	// board ends this test armed, and TearDown binds it afresh.
	guest::sleep_ms((default_timeout_s + 1) * 1000 + 500);
	EXPECT_TRUE(b.line_since(kick_line, seq).empty());
	EXPECT_TRUE(judged_reset(b, default_timeout_s));
}

TEST_F(face_test, the_watchdog_daemon_keeps_the_board_alive_until_killed)
{
	ASSERT_EQ(::access(watchdog_daemon, X_OK), 0) << watchdog_daemon << " (Debian's watchdog: scripts/setup, or the arm64 sysroot)";
	/* Its lock is a PID file in /var/run, which the initramfs lacks. */
	::mkdir("/var", 0755);
	::mkdir("/var/run", 0755);
	const std::string conf = "/tmp/kelo-watchdog.conf";
	{
		std::ofstream f(conf);
		/* The daemon sets its timeout (60 s unless told): the board's own here. */
		f << "watchdog-device = " << wdt_node << "\nwatchdog-timeout = " << default_timeout_s
		  << "\ninterval = 1\nrealtime = no\nlog-dir = /tmp\n";
		ASSERT_TRUE(f.good()) << conf;
	}
	std::uint64_t seq = b.pin_seq();
	daemon = ::fork();
	ASSERT_GE(daemon, 0);
	if (daemon == 0) {
		::execl(watchdog_daemon, "watchdog", "-F", "-c", conf.c_str(), (char *)nullptr);
		::_exit(127);
	}
	guest::sleep_ms(4500);
	ASSERT_EQ(::waitpid(daemon, nullptr, WNOHANG), 0) << "the daemon exited";
	EXPECT_EQ(b.mcu()["wdt_on"], "1");
	EXPECT_GE(b.line_since(kick_line, seq).size(), 3u) << "the daemon's keep-alives kick";
	EXPECT_FALSE(judged_reset(b, default_timeout_s));

	::kill(daemon, SIGKILL);
	::waitpid(daemon, nullptr, 0);
	daemon = -1;
	guest::sleep_ms((default_timeout_s + 1) * 1000 + 500);
	EXPECT_TRUE(judged_reset(b, default_timeout_s)) << "killed, the daemon kicks no more";
}
