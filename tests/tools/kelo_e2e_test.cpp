// SPDX-License-Identifier: GPL-2.0
/*
 * kelo end to end: the program is run, against the simulator (kelo sim) or
 * against device nodes that are not boards, and its stdout, stderr and
 * exit status are checked.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "run_program.h"

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

/* kelo sim --quiet --run SCRIPT: only the commands' own output. */
program_result quiet_sim(const std::string &script, std::vector<std::string> opts = {})
{
	// Options go ahead of --run and the script is a single argument, its semicolons left for the
	// simulator to split: quiet_sim("info", {"--json"}) runs `sim --quiet --json --run info`.
	std::vector<std::string> argv = { KELO_BIN, "sim", "--quiet" };
	argv.insert(argv.end(), opts.begin(), opts.end());
	argv.push_back("--run");
	argv.push_back(script);
	return run_program(argv);
}

std::string show(const program_result &r)
{
	return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

struct sim_row {
	const char *script;
	const char *out;
	const char *err;
	int status;
};

const char *const usage_hint = "Try 'kelo --help' for more information.\n";

// A refused pin does not stop its command: `gpio get 0 8 4` still prints pins 0 and 4, then exits
// 1. 5=256 must give 1, which a value cut to its low byte would not. In the state row, hi 8 and lo
// 3 make 0x00080003, hi starting at bit 16, and levels 0xa0 is bits 5 and 7, the two high lines. A
// silent controller leaves zeros in info, yet the status is 0.
const sim_row sim_tbl[] = {
	/* pins */
	{ "gpio set 0=1 4=0; gpio get 0 4 7", "0=1 4=0\n0=1 4=0 7=0\n", "", 0 },
	{ "gpio set 3=high 5=256; gpio get 3 5", "3=1 5=1\n3=1 5=1\n", "", 0 },
	{ "gpio get 0 8 4", "0=0 4=0\n",
	  "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n", 1 },
	{ "gpio set 11=1 12=0 0=1", "0=1\n",
	  "kelo: sim:kelo0: gpio set 11=1: pin 11 cannot be driven (EFAULT: Bad address)\n"
	  "kelo: sim:kelo0: gpio set 12=0: pin 12 does not exist (pins 0-11) (EFAULT: Bad address)\n",
	  1 },
	{ "gpio get 10", "",
	  "kelo: sim:kelo0: gpio get 10: pin 10 cannot be read (EFAULT: Bad address)\n", 1 },
	/* watchdog */
	{ "wdt on; wdt off; wdt kick; wdt nokick; wdt 98; wdt 0x1",
	  "wdt=on\nwdt=off\nwdt=kick\nwdt=nokick\nwdt=kick\nwdt=on\n", "", 0 },
	{ "wdt 5", "wdt=5\n",
	  "kelo: sim:kelo0: wdt 5: warning: not a watchdog mode (1, 2, 98, 99); the library ignores it\n",
	  0 },
	/* controller, register 0x114 */
	{ "info", "version=1 reversion=5 board_id=7 card_id=3\n", "", 0 },
	{ "reg114 lo 3; reg114 hi 8; state",
	  "reg114_lo=3\nreg114_hi=8\nboard=0 bound=1 wdt_flag=0 line5=1 line6=0 line7=1 "
	  "levels=0x000000a0 reg114=0x00080003 mcu_wdt=off mcu_wdt_commands=0\n",
	  "", 0 },
	{ "reg114 hi 9", "",
	  "kelo: sim:kelo0: reg114 hi 9: register 0x114 field value 9 out of range 0-8 "
	  "(EINVAL: Invalid argument)\n",
	  1 },
	/* faults change what the board answers */
	{ "fault noanswer mcu; info",
	  "fault=noanswer addr=0x78 skip=0 board=0\nversion=0 reversion=0 board_id=0 card_id=0\n", "",
	  0 },
	{ "fault late 2000; info; fault clear; info",
	  "fault=late reply_ms=2000 board=0\nversion=0 reversion=0 board_id=0 card_id=0\n"
	  "fault=clear board=0\nversion=1 reversion=5 board_id=7 card_id=3\n",
	  "", 0 },
	{ "fault short mcu 1; info",
	  "fault=short addr=0x78 bytes=1 skip=0 board=0\nversion=1 reversion=0 board_id=7 card_id=3\n",
	  "", 0 },
	{ "fault noanswer mcu 1; info",	/* the first transfer (the 0x11 request) passes */
	  "fault=noanswer addr=0x78 skip=1 board=0\nversion=0 reversion=0 board_id=0 card_id=0\n", "",
	  0 },
	/* binding */
	{ "unbind; info; bind; gpio get 0",
	  "sim: board 0 unbound (tick stopped)\n"
	  "sim: binding board 0 as sim:kelo0: lines 5, 6, 7 to 1, 0, 1, first tick in 1000 ms\n0=0\n",
	  "kelo: sim:kelo0: info: no board is bound at this device (ENODEV: No such device)\n", 1 },
	{ "-d 1 info", "", "kelo: 1: info: cannot open the board: No such device\n", 1 },
	{ "unbind; unbind", "sim: board 0 unbound (tick stopped)\n",
	  "kelo-sim: unbind: board 0 is not bound already\n", 1 },
	/* expect turns a status into success or failure */
	{ "expect 1 gpio get 8", "sim: exit status 1, as expected\n",
	  "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n", 0 },
	{ "expect 0 reg114 lo 3", "reg114_lo=3\nsim: exit status 0, as expected\n", "", 0 },
};

TEST(kelo_sim, commands_print_results_and_errors_with_their_exit_status)
{
	// A row gets a process of its own, so pin levels, faults and unbound boards do not reach the
	// next row.
	for (const sim_row &r : sim_tbl) {
		SCOPED_TRACE(r.script);
		program_result p = quiet_sim(r.script);
		EXPECT_EQ(p.out, r.out) << show(p);
		EXPECT_EQ(p.err, r.err) << show(p);
		EXPECT_EQ(p.status, r.status) << show(p);
	}
}

// Pin 8 cannot be read, so the inner command exits 1; expecting 2 makes expect itself fail, with
// status 1. The pin's refusal is on stderr too, hence the substring match.
TEST(kelo_sim, expect_reports_a_status_it_did_not_get)
{
	program_result p = quiet_sim("expect 2 gpio get 8");
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_THAT(p.err, HasSubstr("kelo-sim: expect: exit status 1, expected 2\n"));
	EXPECT_EQ(p.out, "");
}

// err leaves out usage_hint, which the test appends, since it is the same for the whole table.
struct usage_row {
	const char *script;
	const char *err;
};

// 4294967296 is 2 to the power 32, the first value too big for 32 bits. In the last row the
// separator added by the test ends the command, so `state` is not taken as the argument of -d.
const usage_row usage_tbl[] = {
	{ "gpio get", "kelo: gpio get: at least one PIN is needed\n" },
	{ "gpio get x", "kelo: gpio get: invalid pin 'x'\n" },
	{ "gpio get -1", "kelo: gpio get: invalid pin '-1'\n" },
	{ "gpio set 0", "kelo: gpio set: invalid PIN=VALUE '0'\n" },
	{ "gpio set 0=maybe", "kelo: gpio set: invalid PIN=VALUE '0=maybe'\n" },
	{ "gpio toggle 0", "kelo: gpio: 'get' or 'set' expected\n" },
	{ "wdt", "kelo: wdt: one MODE expected: on, off, kick, nokick or a number\n" },
	{ "wdt maybe", "kelo: wdt: invalid mode 'maybe'\n" },
	{ "reg114 mid 3", "kelo: reg114: 'lo VALUE' or 'hi VALUE' expected\n" },
	{ "reg114 lo 4294967296", "kelo: reg114: invalid value '4294967296'\n" },
	{ "info now", "kelo: info: no arguments expected\n" },
	{ "frob", "kelo: frob: unknown command\n" },
	{ "--frob info", "kelo: unknown option '--frob'\n" },
	{ "-d", "kelo: option '-d' needs an argument\n" },
};

TEST(kelo_sim, usage_errors_exit_2_and_touch_no_board)
{
	for (const usage_row &r : usage_tbl) {
		SCOPED_TRACE(r.script);
		// The added `state` shows that the session survived the mistake and that the register and
		// the watchdog are untouched. Its own success does not lower the status from 2.
		program_result p = quiet_sim(std::string(r.script) + "; state");
		EXPECT_EQ(p.err, std::string(r.err) + usage_hint) << show(p);
		EXPECT_EQ(p.status, 2) << show(p);
		/* The session went on; the board is as bound. */
		EXPECT_THAT(p.out, HasSubstr("reg114=0x00000000 mcu_wdt=off mcu_wdt_commands=0\n"));
	}
}

// The session status is the highest one seen, not the last: 2, 1, 0 gives 2, and 1, 0 gives 1.
TEST(kelo_sim, keeps_going_and_exits_with_the_worst_status)
{
	program_result p = quiet_sim("frob; gpio get 8; info");
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_EQ(p.out, "version=1 reversion=5 board_id=7 card_id=3\n");
	p = quiet_sim("gpio get 8; info");
	EXPECT_EQ(p.status, 1) << show(p);
}

TEST(kelo_sim, json_objects_carry_values_and_refused_items)
{
	program_result p = quiet_sim("gpio set 4=1; gpio get 4 9; info; scan; reg114 lo 12", { "--json" });
	EXPECT_EQ(p.status, 1) << show(p);
	// Refused items land in errors while accepted ones stay in values, so pin 4 is reported beside
	// the failure of pin 9. Addresses are decimal here: 68 and 120 are 0x44 and 0x78. A refused
	// register write still names the value asked for, with "set":false.
	EXPECT_EQ(p.out,
		  "{\"command\":\"gpio set\",\"device\":\"sim:kelo0\",\"values\":{\"4\":1},\"errors\":[]}\n"
		  "{\"command\":\"gpio get\",\"device\":\"sim:kelo0\",\"values\":{\"4\":1},\"errors\":["
		  "{\"item\":\"9\",\"errno\":14,\"error\":\"EFAULT\",\"reason\":\"pin 9 cannot be read\","
		  "\"message\":\"pin 9 cannot be read (EFAULT: Bad address)\"}]}\n"
		  "{\"command\":\"info\",\"device\":\"sim:kelo0\",\"version\":1,\"reversion\":5,"
		  "\"board_id\":7,\"card_id\":3,\"errors\":[]}\n"
		  "{\"command\":\"scan\",\"device\":\"sim:kelo0\",\"count\":2,\"addresses\":[68,120],"
		  "\"errors\":[]}\n"
		  "{\"command\":\"reg114 lo\",\"device\":\"sim:kelo0\",\"reg114_lo\":12,\"set\":false,"
		  "\"errors\":[{\"item\":\"12\",\"errno\":22,\"error\":\"EINVAL\",\"reason\":"
		  "\"register 0x114 field value 12 out of range 0-8\",\"message\":\"register 0x114 field "
		  "value 12 out of range 0-8 (EINVAL: Invalid argument)\"}]}\n")
		<< show(p);
	/* stderr still tells people */
	EXPECT_THAT(p.err, HasSubstr("kelo: sim:kelo0: gpio get 9: pin 9 cannot be read"));
}

TEST(kelo_sim, scan_shows_the_answering_addresses_in_the_i2cdetect_grid)
{
	// The fault silences 0x44 only, so the first scan finds 0x78 alone. Addresses that do not
	// answer are no error, and the status stays 0.
	program_result p = quiet_sim("fault noanswer regs; scan; fault clear; scan");
	EXPECT_EQ(p.status, 0) << show(p);
	// Sixteen empty cells to follow a row label. The high digit of an address picks the row and
	// the low digit the column: 0x78 is in row 70 under 8.
	std::string empty_row = " -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n";
	std::string header = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
	std::string rows_0_30 = "00:" + empty_row + "10:" + empty_row + "20:" + empty_row +
				"30:" + empty_row;
	std::string rows_50_60 = "50:" + empty_row + "60:" + empty_row;
	std::string row_70 = "70: -- -- -- -- -- -- -- -- 78 -- -- -- -- -- -- --\n";
	EXPECT_EQ(p.out, "fault=noanswer addr=0x44 skip=0 board=0\n"
			 "count=1\n" + header + rows_0_30 + "40:" + empty_row + rows_50_60 + row_70 +
			 "fault=clear board=0\n"
			 "count=2\n" + header + rows_0_30 +
			 "40: -- -- -- -- 44 -- -- -- -- -- -- -- -- -- -- --\n" + rows_50_60 + row_70)
		<< show(p);
}

TEST(kelo_sim, kernel_log_lines_show_beside_their_commands)
{
	// Run without --quiet, which would hide the prompts and the kernel lines.
	program_result p = run_program({ KELO_BIN, "sim", "--run", "gpio get 8; scan" });
	EXPECT_EQ(p.status, 1) << show(p);
	// A kernel line must stand between its command and the next prompt, so the order of the merged
	// output matters. The log shows addresses shifted left by one: 0xf0 is 0x78.
	EXPECT_THAT(p.out, AllOf(HasSubstr("[kernel] <6>kelo-z7 r10 tavo lib version 1.0.5 loaded\n"),
				 HasSubstr("kelo-sim:0> gpio get 8\n[kernel]  PIO 8 not support input\n"
					   "kelo-sim:0> scan\n[kernel] WM addr 0x 0  ERR= -6\n"),
				 HasSubstr("[kernel] WM addr 0xf0 ,ret= 1 Find 0xf0 dev\n"),
				 HasSubstr("[kernel] WM addr 0xfe  ERR= -6\ncount=2\n")))
		<< show(p);
	EXPECT_THAT(p.out, ContainsRegex("\\[kernel\\] kelo-z7-r10: tavo_lib_remove\n$"));

	// `log on` overrides --quiet until `log off`, so of three refused reads only pin 9's kernel
	// line appears.
	program_result q = quiet_sim("gpio get 8; log on; gpio get 9; log off; gpio get 10");
	EXPECT_EQ(q.out, "[kernel]  PIO 9 not support input\n") << show(q);
}

/* Real time: the tick kicks line 7 once a second on the board told to. */
TEST(kelo_sim, the_timeline_shows_line_7_kicked_in_real_time_on_one_board_only)
{
	program_result p = quiet_sim("wdt on; sleep 1.3; wdt nokick; sleep 1.0; history; board 1; history",
				     { "--boards", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	const char *expected = "wdt=on\nwdt=nokick\n"
			       "t=0\\.000s line7=1\n"
			       "t=1\\.[0-2][0-9][0-9]s line7=0\n"	/* the first tick drives it low */
			       "board=1 device=sim:kelo1 bound=1\n"
			       "t=0\\.000s line7=1\n";
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
}

// Writes text to a new file and returns its name, or an empty string when no file could be made.
// The caller removes the file.
std::string temp_file(const std::string &text)
{
	char name[] = "/tmp/kelo_script_XXXXXX";
	int fd = mkstemp(name);
	if (fd < 0)
		return "";
	close(fd);
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
	// so the text is written before the name is returned.
	std::ofstream(name) << text;
	return name;
}

TEST(kelo_sim, scripts_come_from_a_file_or_stdin_with_comments_and_semicolons)
{
	// `quit` comes before `gpio get 1`, so no line for pin 1 may appear. The refusal of pin 8
	// keeps the status at 1 although a plain quit follows.
	const std::string script = "# a comment line\ngpio get 0   # and one at the end\n"
				   "\ninfo; gpio get 8\nquit\ngpio get 1\n";
	const std::string out = "0=0\nversion=1 reversion=5 board_id=7 card_id=3\n";
	std::string file = temp_file(script);
	ASSERT_FALSE(file.empty());
	program_result f = run_program({ KELO_BIN, "sim", "-q", "-f", file });
	std::remove(file.c_str());
	EXPECT_EQ(f.out, out) << show(f);
	EXPECT_EQ(f.status, 1) << show(f);

	program_result s = run_program({ KELO_BIN, "sim", "-q" }, script);
	EXPECT_EQ(s.out, out) << show(s);
	EXPECT_EQ(s.status, 1) << show(s);
}

TEST(kelo_sim, the_tour_walks_through_everything_and_exits_0)
{
	program_result p = run_program({ KELO_BIN, "sim", "--tour" });
	EXPECT_EQ(p.status, 0) << show(p);
	// The tour meets these five errors in this order and still exits 0; stderr is compared whole,
	// so a sixth would fail the test.
	EXPECT_EQ(p.err,
		  "kelo: sim:kelo0: reg114 lo 9: register 0x114 field value 9 out of range 0-8 "
		  "(EINVAL: Invalid argument)\n"
		  "kelo: sim:kelo0: gpio get 12: pin 12 does not exist (pins 0-11) (EFAULT: Bad address)\n"
		  "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n"
		  "kelo: sim:kelo0: gpio set 11=1: pin 11 cannot be driven (EFAULT: Bad address)\n"
		  "kelo: sim:kelo0: info: no board is bound at this device (ENODEV: No such device)\n");
	EXPECT_THAT(p.out, AllOf(HasSubstr("sim: binding board 1 as sim:kelo1"),
				 HasSubstr("pin  line  read  drive\n"), HasSubstr("0=1 4=0\n"),
				 ContainsRegex("t=1\\.[0-9]{3}s line7=0\nt=2\\.[0-9]{3}s line7=1\n"),
				 HasSubstr("version=1 reversion=5 board_id=7 card_id=3\n"),
				 HasSubstr("count=2\n"), HasSubstr("reg114=0x00080003"),
				 HasSubstr("sim: board 0 unbound (tick stopped)\n")));
}

TEST(kelo_sim, its_own_usage_errors_exit_2)
{
	struct row {
		std::vector<std::string> args;
		const char *err;
	};
	const row rows[] = {
		{ { "--boards", "0" }, "kelo sim: --boards: a number 1-8 expected\n" },
		{ { "--boards", "9" }, "kelo sim: --boards: a number 1-8 expected\n" },
		{ { "--tour", "--run", "info" }, "kelo sim: --tour, --run and --file exclude one another\n" },
		{ { "extra" }, "kelo sim: unexpected argument 'extra'\n" },
		{ { "--frob" }, "kelo sim: unknown option '--frob'\n" },
	};
	for (const row &r : rows) {
		std::vector<std::string> argv = { KELO_BIN, "sim" };
		argv.insert(argv.end(), r.args.begin(), r.args.end());
		SCOPED_TRACE(r.args[0]);
		program_result p = run_program(argv);
		EXPECT_EQ(p.status, 2) << show(p);
		EXPECT_EQ(p.err, std::string(r.err) + "Try 'kelo sim --help' for more information.\n");
	}
	// Mistakes inside a session leave it running, so three bad commands give three messages. With
	// one board the only valid number is 0, hence the range 0-0.
	program_result p = quiet_sim("board 5; fault bogus; sleep x");
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_THAT(p.err, AllOf(HasSubstr("kelo-sim: board: a board number 0-0 expected\n"),
				 HasSubstr("kelo-sim: fault: noanswer, short, result, late or clear expected\n"),
				 HasSubstr("kelo-sim: sleep: SECONDS expected (0 to 600)\n")));
}

/* The device-node kelo: both builds, on nodes that are not boards. */
class kelo_device : public ::testing::TestWithParam<const char *> {};

TEST_P(kelo_device, says_which_node_and_why_when_it_is_no_board)
{
	program_result p = run_program({ GetParam(), "-d", "/dev/null", "info" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: /dev/null: info: the device does not take board commands "
			 "(ENOTTY: Inappropriate ioctl for device)\n");
	EXPECT_EQ(p.out, "");

	// This path fails at open, before a pin is tried, so the message names no pin.
	p = run_program({ GetParam(), "-d", "/nonexistent/kelo0", "gpio", "get", "0" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: /nonexistent/kelo0: gpio get: cannot open the board: "
			 "No such file or directory\n");

	// A bare number is expanded to /dev/kelo99; the match stops before the system's reason, which
	// depends on the machine.
	p = run_program({ GetParam(), "-d", "99", "--json", "scan" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_THAT(p.err, HasSubstr("kelo: /dev/kelo99: scan: cannot open the board: "));
}

TEST_P(kelo_device, needs_no_board_for_the_pin_table_or_help)
{
	program_result p = run_program({ GetParam(), "pins" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, AllOf(HasSubstr("pin  line  read  drive\n"), HasSubstr("4    19    yes   yes\n"),
				 HasSubstr("8    5     no    yes\n"), HasSubstr("11   8     yes   no\n")));
	p = run_program({ GetParam(), "--help" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, HasSubstr("gpio set PIN=VALUE..."));
	p = run_program({ GetParam() });
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_EQ(p.err, std::string("kelo: a command is needed\n") + usage_hint);
}

#ifdef KELO_STATIC_BIN
INSTANTIATE_TEST_SUITE_P(builds, kelo_device, ::testing::Values(KELO_BIN, KELO_STATIC_BIN));

// The static build still recognises `sim`, so the user gets the reason rather than `unknown
// command`.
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
