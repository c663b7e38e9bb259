// SPDX-License-Identifier: GPL-2.0
/*
 * kelo end to end on device nodes: both builds of the program are run on
 * nodes that are not boards, and their stdout, stderr and exit status are
 * checked.
 */
#include <cstdio>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

/* The device-node kelo: both builds, on nodes that are not boards. */
class kelo_device : public ::testing::TestWithParam<const char *> {};

// /dev/null can be opened but fails the board ioctl with ENOTTY, while the other nodes here fail
// at open, so the message tells which stage was reached. Both exit 1, the status for a failed
// board rather than for bad usage.
TEST_P(kelo_device, says_which_node_and_why_when_it_is_no_board)
{
	program_result p = run_program({ GetParam(), "-d", "/dev/null", "info" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: /dev/null: info: the device does not take board commands "
			 "(ENOTTY: Inappropriate ioctl for device)\n");
	EXPECT_EQ(p.out, "");

	/* one line for a node that takes no board command, not one per pin */
	p = run_program({ GetParam(), "-d", "/dev/null", "gpio", "get" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: /dev/null: gpio get 0: the device does not take board commands "
			 "(ENOTTY: Inappropriate ioctl for device)\n");
	EXPECT_EQ(p.out, "");

	// The open fails before a pin is tried, so the message says `gpio get` without a pin, unlike
	// `gpio get 0` above.
	p = run_program({ GetParam(), "-d", "/nonexistent/kelo0", "gpio", "get", "0" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: /nonexistent/kelo0: gpio get: cannot open the board "
			 "(ENOENT: No such file or directory)\n");

	// A bare number becomes a node name, 99 giving /dev/kelo99. The match stops at the E of the
	// errno name, as the reason depends on the machine; the node must not be openable there.
	p = run_program({ GetParam(), "-d", "99", "--json", "scan" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_THAT(p.err, HasSubstr("kelo: /dev/kelo99: scan: cannot open the board (E"));
}

TEST_P(kelo_device, needs_no_board_for_the_pin_table_or_help)
{
	program_result p = run_program({ GetParam(), "pins" });
	EXPECT_EQ(p.status, 0) << show(p);
	// These rows cover a pin that works both ways (4), one that can only be driven (8) and one
	// that can only be read (11).
	EXPECT_THAT(p.out, AllOf(HasSubstr("pin  line  read  drive\n"), HasSubstr("4    19    yes   yes\n"),
				 HasSubstr("8    5     no    yes\n"), HasSubstr("11   8     yes   no\n")));
	p = run_program({ GetParam(), "--help" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, HasSubstr("gpio set PIN=VALUE..."));
	p = run_program({ GetParam() });
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_EQ(p.err, std::string("kelo: a command is needed\n") + usage_hint);
}

TEST_P(kelo_device, json_reports_usage_errors_and_unopened_devices_on_stdout_too)
{
	struct row {
		std::vector<std::string> args;
		const char *out;
		int status;
	};
	// An open failure exits 1 and carries a reason; a usage error exits 2 and carries
	// "usage":true. The second row has both a missing node and a bad pin and expects EINVAL, so
	// arguments are checked before the node is opened. Without -d the device is the default
	// /dev/kelo0, and 07 is reported as /dev/kelo7.
	const row rows[] = {
		{ { "--json", "-d", "/nonexistent/kelo0", "info" },
		  "{\"device\":\"/nonexistent/kelo0\",\"command\":\"info\",\"error\":{\"errno\":2,"
		  "\"name\":\"ENOENT\",\"reason\":\"cannot open the board\",\"message\":\"cannot open the "
		  "board (ENOENT: No such file or directory)\"}}\n",
		  1 },
		{ { "-d", "/nonexistent/kelo0", "--json", "gpio", "get", "x" },
		  "{\"device\":\"/nonexistent/kelo0\",\"command\":\"gpio get\",\"error\":{\"errno\":22,"
		  "\"name\":\"EINVAL\",\"item\":\"x\",\"usage\":true,\"message\":\"invalid pin 'x'\"}}\n",
		  2 },
		{ { "--json", "--frob" },
		  "{\"device\":\"/dev/kelo0\",\"command\":\"\",\"error\":{\"errno\":22,\"name\":\"EINVAL\","
		  "\"item\":\"--frob\",\"usage\":true,\"message\":\"unknown option '--frob'\"}}\n",
		  2 },
		{ { "-j", "-d", "07", "frob" },
		  "{\"device\":\"/dev/kelo7\",\"command\":\"frob\",\"error\":{\"errno\":22,\"name\":\"EINVAL\","
		  "\"item\":\"frob\",\"usage\":true,\"message\":\"unknown command\"}}\n",
		  2 },
	};
	for (const row &r : rows) {
		std::vector<std::string> argv = { GetParam() };
		argv.insert(argv.end(), r.args.begin(), r.args.end());
		SCOPED_TRACE(r.out);
		program_result p = run_program(argv);
		EXPECT_EQ(p.out, r.out) << show(p);
		EXPECT_EQ(p.status, r.status) << show(p);
		EXPECT_NE(p.err, "") << "stderr tells people too";
	}
}

TEST_P(kelo_device, a_failed_write_to_stdout_is_reported_and_exits_1)
{
	// The shell opens /dev/full as stdout, which works; the writes then fail with ENOSPC. The pins
	// command needs no board, so status 1 comes from the lost output.
	program_result p = run_program({ "/bin/sh", "-c", std::string(GetParam()) + " pins >/dev/full" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: write error: No space left on device\n");
}

TEST_P(kelo_device, version_and_help_need_no_board)
{
	program_result p = run_program({ GetParam(), "--version" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_EQ(p.out, "kelo " KELO_VERSION "\n");
	EXPECT_THAT(p.out, MatchesRegex("kelo [0-9]+\\.[0-9]+\\.[0-9]+\n"));
	p = run_program({ GetParam(), "-V" });
	EXPECT_EQ(p.out, "kelo " KELO_VERSION "\n");
	p = run_program({ GetParam(), "-h" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, AllOf(HasSubstr("gpio get [PIN...]"), HasSubstr("-V, --version"),
				 HasSubstr("Exit status: 0 success, 1 the board refused or failed, 2 usage error.")));
	/* A command's own --help gives its forms only. */
	p = run_program({ GetParam(), "gpio", "set", "--help" });
	// `gpio set` has no PIN=VALUE here, so status 0 shows that --help wins over the check of
	// arguments.
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, AllOf(StartsWith("Usage:\n"), HasSubstr("  kelo gpio get [PIN...]"),
				 HasSubstr("  kelo gpio set PIN=VALUE..."), Not(HasSubstr("wdt")),
				 Not(HasSubstr("reg114"))));
	EXPECT_EQ(p.err, "");
}

/*
 * A closed stdin, stdout or stderr keeps its number: the node opened next
 * must not become fd 0, 1 or 2 and receive what kelo writes there.
 */
TEST_P(kelo_device, a_closed_standard_descriptor_is_not_taken_by_the_node)
{
	// err_open is false where stderr itself is closed: the message then has nowhere to go, and
	// only the status and the node can be checked.
	const struct {
		const char *redirect;
		bool err_open;
	} rows[] = { { "0<&-", true }, { ">&-", true }, { "2>&-", false } };
	for (const auto &r : rows) {
		// A regular file serves as the node: it opens, refuses the ioctl with ENOTTY and keeps
		// whatever is written to it by mistake. The template is inside the loop because mkstemp
		// overwrites its X's and needs them fresh on the next round.
		char node[] = "/tmp/kelo_node_XXXXXX";
		int fd = mkstemp(node);
		ASSERT_GE(fd, 0);
		::close(fd);
		// The redirection stays outside shell_words so that the shell reads it as an operator, not
		// as an argument.
		std::string line = shell_words({ GetParam(), "-d", node, "info" }) + " " + r.redirect;
		SCOPED_TRACE(line);
		program_result p = run_program({ "/bin/sh", "-c", line });
		std::string written = file_text(node);
		std::remove(node);
		EXPECT_EQ(p.status, 1) << show(p);
		EXPECT_EQ(written, "");
		if (r.err_open) {
			EXPECT_THAT(p.err, HasSubstr("info: the device does not take board commands (ENOTTY"));
		}
	}
}

#ifdef KELO_STATIC_BIN
INSTANTIATE_TEST_SUITE_P(builds, kelo_device, ::testing::Values(KELO_BIN, KELO_STATIC_BIN));

TEST(kelo_static, has_no_simulator)
{
	program_result p = run_program({ KELO_STATIC_BIN, "sim", "--tour" });
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_EQ(p.err, "kelo: sim: this kelo is built without the simulator\n");
}
#else
INSTANTIATE_TEST_SUITE_P(builds, kelo_device, ::testing::Values(KELO_BIN));
#endif

} // namespace
