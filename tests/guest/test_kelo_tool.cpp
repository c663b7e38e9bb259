// SPDX-License-Identifier: GPL-2.0
/*
 * test_kelo_tool.cpp - the kelo command against the real module through
 * /dev/kelo0: the shared session, with the outputs the simulator gives, and
 * a board that refuses or is gone.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "guest_fixture.h"
#include "kelo_cli_cases.h"

namespace {

/* What info reads of a bound board's watchdog device from sysfs, never opened. */
const std::string info_watchdog =
	" watchdog_state=inactive watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0";

struct kelo_result {
	int status;
	std::string out;
	std::string err;
};

// args goes into the shell line unquoted, so the shell splits it into words, and the status is
// that of kelo, the last command run. The redirect keeps stderr apart from out; each call
// truncates the same file, so calls must not overlap.
kelo_result kelo(const std::string &args)
{
	program_result r = guest::run({ "/bin/sh", "-c", "kelo " + args + " 2>/tmp/kelo.err" });
	return { r.status, r.out, guest::read_file("/tmp/kelo.err") };
}

/* The entries of dir that begin with prefix. */
std::vector<std::string> entries(const std::string &dir, const std::string &prefix)
{
	// A directory that cannot be opened gives an empty list, not a failure; the names come in
	// readdir's order, unsorted.
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (struct dirent *e = readdir(d))
			if (std::string(e->d_name).rfind(prefix, 0) == 0)
				names.push_back(e->d_name);
		closedir(d);
	}
	return names;
}

/* Board n's gpiochip and watchdog device, by the label the library gives both. */
kelo_cli_faces board_faces(int n)
{
	// The kernel's chip label holds 31 characters and a NUL; for board 0 this is 26, so the
	// comparison below sees it whole. It is built before the loops, whose own n hides the board
	// number.
	const std::string label = "kelo-z7-r10 kelo_simhost " + std::to_string(n);
	kelo_cli_faces f;
	for (const std::string &n : entries("/dev", "gpiochip")) {
		int fd = open(("/dev/" + n).c_str(), O_RDONLY);
		struct gpiochip_info info = {};
		if (fd >= 0 && ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && info.label == label)
			f.gpiochip = n;
		if (fd >= 0)
			close(fd);
	}
	// Identity is read through sysfs because opening a watchdog device starts it, and info would
	// then no longer report it inactive. The attribute ends in a newline, hence the one added to
	// the label.
	for (const std::string &n : entries("/sys/class/watchdog", "watchdog"))
		if (guest::read_file("/sys/class/watchdog/" + n + "/identity") == label + "\n")
			f.watchdog = n;
	// A face that was not found stays an empty string, so callers have to check for it.
	return f;
}

class kelo_tool_test : public board_test {};

TEST_F(kelo_tool_test, gives_the_simulators_output_for_every_command_of_the_shared_session)
{
	const kelo_cli_faces faces = board_faces(0);
	ASSERT_NE(faces.gpiochip, "");
	ASSERT_NE(faces.watchdog, "");
	// The cases run in table order on one board without a reset between them, so state set by one
	// carries into the next.
	for (const kelo_cli_case &c : kelo_cli_cases) {
		SCOPED_TRACE(c.args);
		kelo_result r = kelo(c.args);
		EXPECT_EQ(r.out, kelo_cli_expand(c.out, "/dev/kelo0", faces));
		EXPECT_EQ(r.err, kelo_cli_expand(c.err, "/dev/kelo0", faces));
		EXPECT_EQ(r.status, c.status);
	}
}

TEST_F(kelo_tool_test, drives_what_the_board_sees_and_reads_what_it_holds)
{
	ASSERT_EQ(kelo("gpio set 1=1 5=0").status, 0);
	std::uint32_t levels = b.levels();
	EXPECT_EQ(levels & (1u << 21), 1u << 21) << "pin 1 is line 21";
	EXPECT_EQ(levels & (1u << 18), 0u) << "pin 5 is line 18";
	// Only bit 8 (0x100) is added to the levels just read, so the lines driven above keep their
	// state.
	b.set_levels(levels | (1u << 8));
	EXPECT_EQ(kelo("gpio get 11").out, "11=1\n") << "pin 11 is line 8";
	ASSERT_EQ(kelo("wdt kick").status, 0);
	EXPECT_EQ(b.rec("wdt_flag"), 1);
}

TEST_F(kelo_tool_test, second_board_is_reached_by_its_number)
{
	kelo_result r = kelo("-d 1 info");
	EXPECT_EQ(r.status, 0) << r.err;
	kelo_cli_faces f = board_faces(1);
	EXPECT_EQ(r.out, "version=1 reversion=5 board_id=8 card_id=4 gpiochip=" + f.gpiochip +
				 " watchdog=" + f.watchdog + info_watchdog + "\n");
	EXPECT_NE(f.gpiochip, board_faces(0).gpiochip);
}

TEST_F(kelo_tool_test, a_register_update_refused_after_a_failed_read_is_named)
{
	// The command changes one half of the register and has to read it to keep the other: with 5 in
	// the high half, lo 3 must give 0x00050003. Without that read, a write would lose the 5.
	b.add_fault("no_answer 0x44 0");
	kelo_result r = kelo("reg114 lo 3");
	b.clear_faults();
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "kelo: /dev/kelo0: reg114 lo 3: register 0x114 could not be read; nothing "
			 "written (EIO: Input/output error)\n");
}

TEST_F(kelo_tool_test, unbound_board_fails_with_the_device_named)
{
	b.unbind();
	kelo_result r = kelo("info");
	kelo_result j = kelo("--json gpio get 0 1");
	// Bound again before the checks, which work on the saved results.
	b.bind();
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "kelo: /dev/kelo0: info: the board is not bound (ENODEV: No such device)\n");
	EXPECT_EQ(j.status, 1);
	/* The board's refusal, not a pin's: one error for the command, no pin tried after it. */
	EXPECT_EQ(j.out, "{\"device\":\"/dev/kelo0\",\"command\":\"gpio get\",\"error\":{\"errno\":19,"
			 "\"name\":\"ENODEV\",\"item\":\"0\",\"reason\":\"the board is not bound\",\"message\":"
			 "\"the board is not bound (ENODEV: No such device)\"}}\n");
	EXPECT_EQ(j.err, "kelo: /dev/kelo0: gpio get 0: the board is not bound (ENODEV: No such device)\n");
}

TEST_F(kelo_tool_test, says_a_silent_controller_may_be_behind_an_identity_of_zeros)
{
	// The fault is set on a board already bound, so its gpiochip and watchdog are still listed;
	// only the identity turns to zeros, and the status stays 0.
	b.add_fault("no_answer 0x78 0");
	kelo_result r = kelo("info");
	b.clear_faults();
	EXPECT_EQ(r.status, 0);
	kelo_cli_faces f = board_faces(0);
	EXPECT_EQ(r.out, "version=0 reversion=0 board_id=0 card_id=0 gpiochip=" + f.gpiochip +
				 " watchdog=" + f.watchdog + info_watchdog + "\n");
	EXPECT_EQ(r.err, "kelo: /dev/kelo0: info: warning: all zeros: the controller may not have "
			 "answered (the library does not tell)\n");
}

TEST_F(kelo_tool_test, warns_that_driving_the_kick_line_can_cost_a_kick_edge)
{
	// No kick command comes first here: the warning goes with the pin. It is on stderr, so stdout
	// keeps the plain result.
	kelo_result r = kelo("gpio set 10=1");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "10=1\n");
	EXPECT_EQ(r.err, "kelo: /dev/kelo0: gpio set 10=1: warning: pin 10 is the watchdog kick line: "
			 "while kicking is on, the tick drives it too, and this change takes the place of "
			 "a kick edge\n");
}

} // namespace
