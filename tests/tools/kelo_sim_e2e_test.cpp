// SPDX-License-Identifier: GPL-2.0
/*
 * kelo sim end to end: the simulator is run on scripts, files and stdin,
 * and its stdout, stderr and exit status are checked.
 */
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "help_catalogue.h"

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

/* What info adds of a bound board's watchdog device that no process opened. */
#define INFO_WDT " watchdog_state=inactive watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0"

namespace {

// One session and everything it must leave behind. The commands of a script are separated by ';'
// and run in one session, so a fault, an unbind or a kick set by one command is still in force for
// the next. Each row goes to its own simulator run.
struct sim_row {
	const char *script;
	// Compared whole, as is err, so an empty string is a check too: the session must print nothing
	// on that stream. Rewording a message of the tool means changing each row that quotes it.
	const char *out;
	const char *err;
	// The worst status of the session's commands, not the last one's: 0 when all went well, 1 when
	// the board or the simulator refused something, 2 for a usage error. A warning alone leaves it
	// 0, and expect turns the status it was told to wait for into 0.
	int status;
};

// Expected when info reads zero for version, reversion, board_id and card_id together; the command
// still exits 0. The one-byte short reply shows the limit: version=1 and board_id=7 survive, only
// reversion and card_id are at stake, and no warning is expected. The text names board 0 and info,
// so it fits rows of that kind only.
const char *const zeros_warning = "kelo: sim:kelo0: info: warning: all zeros: the controller may not "
				  "have answered (the library does not tell)\n";

const sim_row sim_tbl[] = {
	/* pins */
	{ "gpio set 0=1 4=0; gpio get 0 4 7", "0=1 4=0\n0=1 4=0 7=0\n", "", 0 },
	{ "gpio set 3=high 5=on 6=active 7=1; gpio get 3 5 6 7", "3=1 5=1 6=1 7=1\n3=1 5=1 6=1 7=1\n", "", 0 },
	{ "gpio set 3=1; gpio set 3=low; gpio get 3", "3=1\n3=0\n3=0\n", "", 0 },
	/* pins are decimal, never octal: 010 is pin 10, and 08 is pin 8 */
	{ "gpio set 010=0; state",
	  "10=0\nboard=0 bound=1 tick=running wdt_flag=0 line5=1 line6=0 line7=0 levels=0x00000020 reg114=0x00000000 "
	  "mcu_wdt=off mcu_wdt_commands=0 resets=0\n",
	  "", 0 },
	{ "gpio get 0 8 4", "0=0 4=0\n",
	  "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n", 1 },
	/* a pin the board does not have is a usage error: nothing is driven */
	{ "gpio set 11=1 12=0 0=1; gpio get 0", "0=0\n",
	  "kelo: gpio set: no pin '12' (pins 0-11)\nType 'help' for the commands.\n", 2 },
	{ "gpio set 11=1 0=1", "0=1\n",
	  "kelo: sim:kelo0: gpio set 11=1: pin 11 cannot be driven (EFAULT: Bad address)\n", 1 },
	{ "gpio get 10", "",
	  "kelo: sim:kelo0: gpio get 10: pin 10 cannot be read (EFAULT: Bad address)\n", 1 },
	/* watchdog */
	{ "wdt on; wdt off; wdt kick; wdt nokick; wdt 98; wdt 0x1; wdt 0X02",
	  "wdt_sent=on\nwdt_sent=off\nwdt_sent=kick\nwdt_sent=nokick\nwdt_sent=kick\nwdt_sent=on\nwdt_sent=off\n",
	  "", 0 },
	{ "wdt 5", "wdt_sent=5\n",
	  "kelo: sim:kelo0: wdt 5: warning: not a watchdog mode (1, 2, 98, 99); the library ignores it\n",
	  0 },
	{ "wdt 01", "wdt_sent=on\n", "", 0 },	/* decimal 1, as 010 is ten */
	{ "wdt 010", "wdt_sent=10\n",
	  "kelo: sim:kelo0: wdt 010: warning: not a watchdog mode (1, 2, 98, 99); the library ignores it\n",
	  0 },
	/* pin 10 is the kick line: driving it while kicking is on costs a kick edge */
	{ "wdt kick; gpio set 10=0; wdt nokick; gpio set 10=1", "wdt_sent=kick\n10=0\nwdt_sent=nokick\n10=1\n",
	  "kelo: sim:kelo0: gpio set 10=0: warning: pin 10 is the watchdog kick line and kicking is on: "
	  "the tick drives it too, and this change takes the place of a kick edge\n",
	  0 },
	/* controller, register 0x114 */
	{ "info", "version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n", "", 0 },
	{ "reg114 lo 3; reg114 hi 8; state",
	  "reg114_lo_sent=3\nreg114_hi_sent=8\nboard=0 bound=1 tick=running wdt_flag=0 line5=1 line6=0 line7=1 "
	  "levels=0x000000a0 reg114=0x00080003 mcu_wdt=off mcu_wdt_commands=0 resets=0\n",
	  "", 0 },
	{ "reg114 hi 9", "",
	  "kelo: sim:kelo0: reg114 hi 9: register 0x114 field value 9 out of range 0-8 "
	  "(EINVAL: Invalid argument)\n",
	  1 },
	/* faults change what the board answers */
	{ "fault noanswer mcu; info",
	  "fault=no_answer addr=0x78 skip=0 board=0\nversion=0 reversion=0 board_id=0 card_id=0 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n",
	  zeros_warning, 0 },
	{ "fault late mcu 2000000; info; fault clear; info",
	  "fault=late_reply addr=any us=2000000 skip=0 board=0\nversion=0 reversion=0 board_id=0 card_id=0 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n"
	  "fault=clear board=0\nversion=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n",
	  zeros_warning, 0 },
	{ "fault short mcu 1; info",
	  "fault=short_reply addr=0x78 bytes=1 skip=0 board=0\nversion=1 reversion=0 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n",
	  "", 0 },
	{ "fault noanswer mcu 1; info",	/* the first transfer (the 0x11 request) passes */
	  "fault=no_answer addr=0x78 skip=1 board=0\nversion=0 reversion=0 board_id=0 card_id=0 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n",
	  zeros_warning, 0 },
	/* the register update declines after a failed read, and says so */
	{ "fault noanswer regs; reg114 lo 3; fault clear; state",
	  "fault=no_answer addr=0x44 skip=0 board=0\nfault=clear board=0\n"
	  "board=0 bound=1 tick=running wdt_flag=0 line5=1 line6=0 line7=1 levels=0x000000a0 reg114=0x00000000 "
	  "mcu_wdt=off mcu_wdt_commands=0 resets=0\n",
	  "kelo: sim:kelo0: reg114 lo 3: register 0x114 could not be read; nothing written "
	  "(EIO: Input/output error)\n",
	  1 },
	/* fault alone lists the active faults; addresses are decimal or 0x-hex */
	{ "fault; fault short mcu 1 2; fault noanswer 010; fault result 0x44 -6; fault late_reply any 30000; fault",
	  "no faults on board 0\n"
	  "fault=short_reply addr=0x78 bytes=1 skip=2 board=0\nfault=no_answer addr=0x0a skip=0 board=0\n"
	  "fault=result addr=0x44 value=-6 skip=0 board=0\nfault=late_reply addr=any us=30000 skip=0 board=0\n"
	  "fault=short_reply addr=0x78 bytes=1 skip=2 board=0\nfault=no_answer addr=0x0a skip=0 board=0\n"
	  "fault=result addr=0x44 value=-6 skip=0 board=0\nfault=late_reply addr=any us=30000 skip=0 board=0\n",
	  "", 0 },
	/* binding */
	{ "unbind; info; bind; gpio get 0",
	  "sim: board 0 unbound (tick stopped)\n"
	  "sim: binding board 0 as sim:kelo0: lines 5, 6, 7 to 1, 0, 1, first tick in 1000 ms\n0=0\n",
	  "kelo: sim:kelo0: info: the board is not bound (ENODEV: No such device)\n", 1 },
	/* the library refuses an unbound board; the state says it is unbound */
	{ "unbind; reg114 lo 3; state",
	  "sim: board 0 unbound (tick stopped)\n"
	  "board=0 bound=0 tick=stopped wdt_flag=0 line5=1 line6=0 line7=1 levels=0x000000a0 reg114=0x00000000 "
	  "mcu_wdt=off mcu_wdt_commands=0 resets=0\n",
	  "kelo: sim:kelo0: reg114 lo 3: the board is not bound (ENODEV: No such device)\n", 1 },
	/* an unbound board is the board's refusal, not a pin's: the other pins are not tried */
	{ "unbind; gpio get 0 1 2; gpio set 0=1 1=1", "sim: board 0 unbound (tick stopped)\n",
	  "kelo: sim:kelo0: gpio get 0: the board is not bound (ENODEV: No such device)\n"
	  "kelo: sim:kelo0: gpio set 0=1: the board is not bound (ENODEV: No such device)\n",
	  1 },
	/* a second bind restarts the board, as the library does: kicking is off again */
	{ "wdt kick; bind; state",
	  "wdt_sent=kick\n"
	  "sim: restarting board 0 as sim:kelo0: lines 5, 6, 7 to 1, 0, 1, first tick in 1000 ms\n"
	  "board=0 bound=1 tick=running wdt_flag=0 line5=1 line6=0 line7=1 levels=0x000000a0 reg114=0x00000000 "
	  "mcu_wdt=off mcu_wdt_commands=0 resets=0\n",
	  "", 0 },
	{ "-d 1 info", "", "kelo: /dev/kelo1: info: cannot open the board (ENOENT: No such file or directory)\n", 1 },
	{ "board", "board=0 device=sim:kelo0 bound=1\n", "", 0 },
	{ "unbind; unbind", "sim: board 0 unbound (tick stopped)\n",
	  "kelo: unbind: board 0 is not bound already\n", 1 },
	/* expect turns a status into success or failure */
	{ "expect 1 gpio get 8", "sim: exit status 1, as expected\n",
	  "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n", 0 },
	{ "expect 0 reg114 lo 3", "reg114_lo_sent=3\nsim: exit status 0, as expected\n", "", 0 },
};

TEST(kelo_sim, commands_print_results_and_errors_with_their_exit_status)
{
	for (const sim_row &r : sim_tbl) {
		// Names the script in a failure message. The checks below are EXPECTs, so a failing row
		// does not keep the later ones from running.
		SCOPED_TRACE(r.script);
		program_result p = quiet_sim(r.script);
		EXPECT_EQ(p.out, r.out) << show(p);
		EXPECT_EQ(p.err, r.err) << show(p);
		EXPECT_EQ(p.status, r.status) << show(p);
	}
}

// The command given to expect ends with 1 where 2 was asked for. Expect then fails with its own
// status 1, neither the 2 it waited for nor a success, and the "as expected" line must not reach
// stdout.
TEST(kelo_sim, expect_reports_a_status_it_did_not_get)
{
	program_result p = quiet_sim("expect 2 gpio get 8");
	EXPECT_EQ(p.status, 1) << show(p);
	// Only a part of stderr is matched, since the error of gpio get 8 itself is written there as
	// well.
	EXPECT_THAT(p.err, HasSubstr("kelo: expect: exit status 1, expected 2\n"));
	EXPECT_EQ(p.out, "");
}

struct usage_row {
	const char *script;
	// The error line alone. The hint that follows it is the same for each row, so the test appends
	// it.
	const char *err;
};

// Several rows sit just past a limit: 4294967296 is 2^32, one more than 32 bits hold, and 256 is
// one more than a byte holds. Pins take decimal only, so 0x5 is refused here although wdt takes
// 0x1. Setting a pin twice is an error even with equal values, while gpio get may repeat a pin. In
// the option rows the command is named if the line has one: "--frob info" blames info, a bare "-d"
// has nothing to name.
const usage_row usage_tbl[] = {
	{ "gpio set", "kelo: gpio set: at least one PIN=VALUE is needed\n" },
	{ "gpio get x", "kelo: gpio get: invalid pin 'x'\n" },
	{ "gpio get -1", "kelo: gpio get: invalid pin '-1'\n" },
	{ "gpio get 0 +1", "kelo: gpio get: invalid pin '+1'\n" },
	{ "gpio get 010x", "kelo: gpio get: invalid pin '010x'\n" },
	{ "gpio get 4294967296", "kelo: gpio get: invalid pin '4294967296'\n" },
	{ "gpio set 0", "kelo: gpio set: invalid PIN=VALUE '0'\n" },
	{ "gpio set 0=maybe", "kelo: gpio set: invalid PIN=VALUE '0=maybe'\n" },
	{ "gpio set 5=256", "kelo: gpio set: invalid PIN=VALUE '5=256'\n" },
	{ "gpio set 0x5=1", "kelo: gpio set: invalid PIN=VALUE '0x5=1'\n" },
	{ "gpio set 4=1 4=1", "kelo: gpio set: pin 4 given twice ('4=1', '4=1')\n" },
	{ "gpio toggle 0", "kelo: gpio: 'get' or 'set' expected\n" },
	{ "wdt", "kelo: wdt: one MODE expected: on, off, kick, nokick or a number\n" },
	{ "wdt maybe", "kelo: wdt: invalid mode 'maybe'\n" },
	{ "wdt -1", "kelo: wdt: invalid mode '-1'\n" },
	{ "wdt 0x", "kelo: wdt: invalid mode '0x'\n" },
	{ "reg114 mid 3", "kelo: reg114: 'lo VALUE' or 'hi VALUE' expected\n" },
	{ "reg114 lo 4294967296", "kelo: reg114 lo: invalid value '4294967296'\n" },
	{ "reg114 hi 0x1g", "kelo: reg114 hi: invalid value '0x1g'\n" },
	{ "reg114 hi 3.0", "kelo: reg114 hi: invalid value '3.0'\n" },
	{ "info now", "kelo: info: no arguments expected\n" },
	{ "frob", "kelo: frob: unknown command\n" },
	{ "--frob info", "kelo: info: unknown option '--frob'\n" },
	{ "-d", "kelo: option '-d' needs an argument\n" },
};

TEST(kelo_sim, usage_errors_exit_2_and_touch_no_board)
{
	for (const usage_row &r : usage_tbl) {
		SCOPED_TRACE(r.script);
		// The added state command proves that the session survives the error and shows the board
		// afterwards. The ';' also ends the bare "-d" row, which would otherwise take the next
		// word as its argument.
		program_result p = quiet_sim(std::string(r.script) + "; state");
		// An exact match, so state may add nothing to stderr and the error must be reported once,
		// with its hint.
		EXPECT_EQ(p.err, std::string(r.err) + sim_usage_hint) << show(p);
		EXPECT_EQ(p.status, 2) << show(p);
		/* The session went on; the board is as bound. */
		EXPECT_THAT(p.out, HasSubstr("reg114=0x00000000 mcu_wdt=off mcu_wdt_commands=0 resets=0\n"));
	}
}

// Both scripts end with a command that succeeds, so a status taken from the last command would be
// 0. In the first one the statuses are 2, 1 and 0: the later, milder failure must not replace the
// usage error's 2.
TEST(kelo_sim, keeps_going_and_exits_with_the_worst_status)
{
	program_result p = quiet_sim("frob; gpio get 8; info");
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_EQ(p.out, "version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n");
	p = quiet_sim("gpio get 8; info");
	EXPECT_EQ(p.status, 1) << show(p);
}

// Splits at newlines. The newline that ends the text adds no element, so "a\nb\n" gives two lines
// and an empty text none. Blank lines are kept as empty strings, which lets the tests that count
// documents notice a stray one.
std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		lines.push_back(l);
	return lines;
}

TEST(kelo_sim, json_documents_share_one_envelope_with_a_result_or_an_error)
{
	// Twelve commands in one session, matched by position with the twelve entries of want. Pin 9
	// cannot be read, and its error stands inside the result beside the pins that could be; reg114
	// lo 12 fails as a whole and has an error in place of a result.
	program_result p = quiet_sim("gpio set 4=1; gpio get 4 9 4; info; scan; reg114 lo 12; wdt on; "
				     "gpio get x; state; board 0; fault; expect 0 pins; history 8",
				     { "--json" });
	// The 2 comes from "gpio get x", the one usage error in the script. Pin 9 and reg114 lo 12
	// alone would give 1.
	EXPECT_EQ(p.status, 2) << show(p);
	// Stops right after the "command" key, so each expected document goes on with the quoted
	// command name.
	const std::string env = "{\"device\":\"sim:kelo0\",\"command\":";
	const std::string want[] = {
		env + "\"gpio set\",\"result\":{\"pins\":[{\"pin\":4,\"value\":1}]}}",
		env + "\"gpio get\",\"result\":{\"pins\":[{\"pin\":4,\"value\":1},{\"pin\":9,\"error\":"
		      "{\"errno\":14,\"name\":\"EFAULT\",\"item\":\"9\",\"reason\":\"pin 9 cannot be read\","
		      "\"message\":\"pin 9 cannot be read (EFAULT: Bad address)\"}},{\"pin\":4,\"value\":1}]}}",
		env + "\"info\",\"result\":{\"version\":1,\"reversion\":5,\"board_id\":7,\"card_id\":3,"
			"\"gpiochip\":\"sim:gpiochip0\",\"watchdog\":\"sim:watchdog0\",\"watchdog_state\":\"inactive\","
			"\"watchdog_timeout\":5,\"watchdog_nowayout\":false,\"watchdog_bootstatus\":0}}",
		env + "\"scan\",\"result\":{\"count\":2,\"addresses\":[68,120]}}",
		env + "\"reg114 lo\",\"error\":{\"errno\":22,\"name\":\"EINVAL\",\"item\":\"12\",\"reason\":"
		      "\"register 0x114 field value 12 out of range 0-8\",\"message\":\"register 0x114 field "
		      "value 12 out of range 0-8 (EINVAL: Invalid argument)\"}}",
		env + "\"wdt\",\"result\":{\"mode_sent\":1,\"name\":\"on\"}}",
		env + "\"gpio get\",\"error\":{\"errno\":22,\"name\":\"EINVAL\",\"item\":\"x\","
		      "\"usage\":true,\"message\":\"invalid pin 'x'\"}}",
		env + "\"state\",\"result\":{\"board\":0,\"bound\":true,\"tick\":\"running\",\"wdt_flag\":1,"
		      "\"line5\":1,\"line6\":0,\"line7\":1,\"levels\":524448,\"reg114\":0,\"mcu_wdt\":true,"
		      "\"mcu_wdt_commands\":1,\"resets\":0}}",
		env + "\"board\",\"result\":{\"board\":0,\"bound\":true}}",
		env + "\"fault\",\"result\":{\"faults\":[]}}",
		"",	/* expect 0 pins: below */
		env + "\"history\",\"result\":{\"events\":[{\"t_ms\":0,\"line\":5,\"level\":1}],"
		      "\"resets_ms\":[]}}",
	};
	std::vector<std::string> got = lines_of(p.out);
	// Has to stop the test on a mismatch, because the loop below uses the index of got for want as
	// well.
	ASSERT_EQ(got.size(), std::size(want)) << show(p);
	for (std::size_t i = 0; i < got.size(); i++) {
		SCOPED_TRACE(i);
		// The empty entry stands for expect, whose document holds the complete document of the
		// command it ran under "output". That is why env occurs twice in the pattern. Only its
		// beginning and the entry of pin 10 are checked, not the whole pin table.
		if (want[i].empty())
			EXPECT_THAT(got[i], AllOf(StartsWith(env + "\"expect\",\"result\":{\"status\":0,\"output\":" +
							     env + "\"pins\",\"result\":{\"pins\":[{\"pin\":0,"),
						  HasSubstr("{\"pin\":10,\"line\":7,\"read\":false,\"drive\":true,"
							    "\"kick_line\":true}")));
		else
			EXPECT_EQ(got[i], want[i]);
	}
	/* stderr still tells people */
	EXPECT_THAT(p.err, HasSubstr("kelo: sim:kelo0: gpio get 9: pin 9 cannot be read"));
}

TEST(kelo_sim, the_simulators_own_failures_are_documents_under_json)
{
	std::string script = "unbind; unbind; bind; expect 0 gpio get 8";
	// Nine faults on nine different addresses. The ninth must be refused because the board is full
	// by then; raising the number of faults a board can hold means raising this bound too.
	for (int i = 1; i <= 9; i++)
		script += "; fault noanswer " + std::to_string(i);
	program_result p = quiet_sim(script, { "--json" });
	EXPECT_EQ(p.status, 1) << show(p);
	std::vector<std::string> lines = lines_of(p.out);
	// Four commands before the loop and nine faults from it, one document each. The indexes below
	// rest on this count: 1 is the second unbind, 3 the expect, 12 the ninth fault.
	ASSERT_EQ(lines.size(), 13u) << show(p);
	const std::string env = "{\"device\":\"sim:kelo0\",\"command\":";
	EXPECT_EQ(lines[1], env + "\"unbind\",\"error\":{\"errno\":114,\"name\":\"EALREADY\","
				  "\"message\":\"board 0 is not bound already\"}}");
	// There are two levels here. The failed expectation is the outer error, while the inner gpio
	// get keeps its own document, with a result that carries the error of pin 8.
	EXPECT_THAT(lines[3], StartsWith(env + "\"expect\",\"error\":{\"errno\":22,\"name\":\"EINVAL\","
					 "\"message\":\"exit status 1, expected 0\",\"output\":" + env +
					 "\"gpio get\",\"result\":{\"pins\":[{\"pin\":8,\"error\":"));
	EXPECT_EQ(lines[12], env + "\"fault\",\"error\":{\"errno\":28,\"name\":\"ENOSPC\","
				   "\"message\":\"board 0 holds the most faults it can\"}}");
	EXPECT_THAT(p.err, AllOf(HasSubstr("kelo: unbind: board 0 is not bound already\n"),
				 HasSubstr("kelo: expect: exit status 1, expected 0\n"),
				 HasSubstr("kelo: fault: board 0 holds the most faults it can\n")));
}

/* Every command, the simulator's own too, prints exactly one document; nothing else does. */
TEST(kelo_sim, under_json_every_command_prints_one_document_and_nothing_else)
{
	struct row {
		const char *command;
		const char *name;	/* in the document */
	};
	// The rows run in this order in one session and depend on it. The second bind finds the board
	// bound and so reports a restart, and quit has to stay last because commands after it do not
	// run. "echo-less" is no command at all, yet it gets a document under the word that was typed,
	// and it is what makes the exit status 2.
	const row rows[] = {
		{ "gpio get 8", "gpio get" }, { "unbind", "unbind" },	{ "bind", "bind" },
		{ "bind", "bind" },	      { "scan", "scan" },	{ "echo-less", "echo-less" },
		{ "history", "history" },     { "echo == a heading", "echo" }, { "help", "help" },
		{ "help gpio", "help" },      { "sleep 0.1", "sleep" }, { "log on", "log" },
		{ "log off", "log" },	      { "expect 1 gpio get 8", "expect" },
		{ "--json state", "state" },  { "history all wave", "history" }, { "quit", "quit" },
	};
	std::string script;
	// One command to a line, where the other scripts given to --run use ';'. Both separate
	// commands.
	for (const row &r : rows)
		script += std::string(r.command) + "\n";
	// Run without -q on purpose: the banner, the echoed commands and the kernel's lines must all
	// be produced for the test to show that none of them lands among the documents on stdout.
	program_result p = run_program({ KELO_BIN, "sim", "--json", "--run", script });
	EXPECT_EQ(p.status, 2) << show(p);
	std::vector<std::string> lines = lines_of(p.out);
	ASSERT_EQ(lines.size(), std::size(rows)) << show(p);
	for (std::size_t i = 0; i < lines.size(); i++) {
		SCOPED_TRACE(rows[i].command);
		// MatchesRegex has to cover the whole line, so text before or after the document fails.
		// The name goes into the expression as it is; a command with a character special to
		// regular expressions would need escaping here.
		EXPECT_THAT(lines[i], MatchesRegex("\\{\"device\":\"sim:kelo0\",\"command\":\"" +
						   std::string(rows[i].name) + "\",\"(result|error)\":\\{.*\\}\\}"));
	}
	EXPECT_EQ(lines[3], "{\"device\":\"sim:kelo0\",\"command\":\"bind\",\"result\":{\"board\":0,"
			    "\"restarted\":true}}");
	EXPECT_EQ(lines[7], "{\"device\":\"sim:kelo0\",\"command\":\"echo\",\"result\":{\"text\":"
			    "\"== a heading\"}}");
	/* The rest goes to stderr: banners, the commands run, the kernel's lines. */
	EXPECT_THAT(p.err, AllOf(HasSubstr("kelo: 1 simulated board"), HasSubstr("kelo-sim:0> gpio get 8\n"),
				 HasSubstr("[kernel]  PIO 8 not support input\n")));
}

/* The tour's headings are echo commands: documents too. */
TEST(kelo_sim, the_tour_under_json_prints_documents_only)
{
	// Unlike the other JSON runs, the tour uses two boards and meets warnings, hence the [01] in
	// the device name and the optional "warnings" array after the result or error.
	program_result p = run_program({ KELO_BIN, "sim", "--json", "--quiet", "--tour" });
	EXPECT_EQ(p.status, 0) << show(p);
	std::vector<std::string> lines = lines_of(p.out);
	// Without a lower bound the loop below would pass on a tour that printed nothing.
	ASSERT_GT(lines.size(), 40u) << show(p);
	for (const std::string &l : lines)
		EXPECT_THAT(l, MatchesRegex("\\{\"device\":\"sim:kelo[01]\",\"command\":\"[a-z0-9 ]+\","
					    "\"(result|error)\":\\{.*\\}(,\"warnings\":\\[.*\\])?\\}"));
}

// The fault on the registers' address hides 0x44 and leaves 0x78 as the single answer; once it is
// cleared both are found. The count line comes before the grid each time.
TEST(kelo_sim, scan_shows_the_answering_addresses_in_the_i2cdetect_grid)
{
	program_result p = quiet_sim("fault noanswer regs; scan; fault clear; scan");
	EXPECT_EQ(p.status, 0) << show(p);
	// Sixteen cells, one for each low hex digit. An address is found at its row label plus its
	// column: 0x44 is the fifth cell of row 40, and 0x78 the ninth of row 70.
	std::string empty_row = " -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n";
	std::string header = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
	// Row 40 is kept out of the shared pieces because it is the one row that differs between the
	// two scans.
	std::string rows_0_30 = "00:" + empty_row + "10:" + empty_row + "20:" + empty_row +
				"30:" + empty_row;
	std::string rows_50_60 = "50:" + empty_row + "60:" + empty_row;
	std::string row_70 = "70: -- -- -- -- -- -- -- -- 78 -- -- -- -- -- -- --\n";
	EXPECT_EQ(p.out, "fault=no_answer addr=0x44 skip=0 board=0\n"
			 "count=1\n" + header + rows_0_30 + "40:" + empty_row + rows_50_60 + row_70 +
			 "fault=clear board=0\n"
			 "count=2\n" + header + rows_0_30 +
			 "40: -- -- -- -- 44 -- -- -- -- -- -- -- -- -- -- --\n" + rows_50_60 + row_70)
		<< show(p);
}

/* The kernel's lines go to stderr, where a pipe of the results does not see them. */
TEST(kelo_sim, kernel_log_lines_go_to_stderr_beside_their_commands)
{
	// No -q here either, as the prompts and kernel lines are the subject. The status is 1 because
	// of gpio get 8, although scan and info succeed after it.
	program_result p = run_program({ KELO_BIN, "sim", "--run", "gpio get 8; scan; info" });
	EXPECT_EQ(p.status, 1) << show(p);
	// Patterns that join a prompt line to a kernel line check the order as well: what the kernel
	// logs for a command must follow directly after that command. The kernel prints scan addresses
	// shifted left by one, so its 0xf0 is the 0x78 of scan's own output.
	EXPECT_THAT(p.err, AllOf(HasSubstr("[kernel] <6>kelo-z7 r10 tavo lib version " KELO_VERSION " loaded\n"),
				 HasSubstr("kelo-sim:0> gpio get 8\n[kernel]  PIO 8 not support input\n"),
				 HasSubstr("kelo-sim:0> scan\n[kernel] WM addr 0x 0  ERR= -6\n"),
				 HasSubstr("[kernel] WM addr 0xf0 ,ret= 1 Find 0xf0 dev\n"),
				 HasSubstr("kelo-sim:0> info\n[kernel] version = 1\n"),
				 HasSubstr("[kernel] board_id = 7\n")))
		<< show(p);
	// The $ ties this to the very end of stderr: the library's removal message has to be the last
	// thing the session writes.
	EXPECT_THAT(p.err, ContainsRegex("\\[kernel\\] kelo-z7-r10: tavo_lib_remove\n$"));
	/* stdout: the results, and nothing a grep for board_id could take for one */
	EXPECT_THAT(p.out, AllOf(StartsWith("count=2\n"), HasSubstr("version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n"),
				 Not(HasSubstr("[kernel]")), Not(HasSubstr("kelo-sim:0>")),
				 Not(HasSubstr("simulated board")), Not(HasSubstr("sim: binding"))))
		<< show(p);

	// Under -q the kernel's lines are off until "log on", so only the read of pin 9 may show one.
	// The tool's own errors for pins 8 and 10 are still on stderr, but they say "pin" and the
	// kernel says "PIO", so the negative checks do not trip over them.
	program_result q = quiet_sim("gpio get 8; log on; gpio get 9; log off; gpio get 10");
	EXPECT_EQ(q.out, "") << show(q);
	EXPECT_THAT(q.err, HasSubstr("[kernel]  PIO 9 not support input\n"));
	EXPECT_THAT(q.err, AllOf(Not(HasSubstr("PIO 8")), Not(HasSubstr("PIO 10"))));
}

/* Real time: the tick kicks line 7 once a second on the board told to. */
TEST(kelo_sim, the_timeline_shows_line_7_kicked_in_real_time_on_one_board_only)
{
	program_result p = quiet_sim("wdt on; sleep 1.3; wdt nokick; sleep 1.0; history; board 1; history",
				     { "--boards", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	// A regular expression, not plain text, so the dots of the times are escaped. The times have
	// up to 0.299 s of slack after the full second for a slow machine.
	std::string expected = std::string("wdt_sent=on\nwdt_sent=nokick\n") + bind_kick +
			       "t=1\\.[0-2][0-9][0-9]s line7=0\n"	/* the first tick drives it low */
			       /* a loaded machine may run the next tick before the nokick */
			       "(t=2\\.[0-2][0-9][0-9]s line7=1\n)?"
			       "board=1 device=sim:kelo1 bound=1\n" +
			       bind_kick;
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
}

// Returns the path of a new file holding the text, or an empty string when it could not be
// created, which callers must check. The caller also has to remove the file.
std::string temp_file(const std::string &text)
{
	// An array and not a pointer to the literal, because mkstemp writes the unique name over the
	// X's.
	char name[] = "/tmp/kelo_script_XXXXXX";
	int fd = mkstemp(name);
	if (fd < 0)
		return "";
	close(fd);
	// The stream is a temporary and is destroyed at the end of this statement, which flushes and
	// closes the file. A named stream would still be open at the return, and its text might not be
	// written yet.
	std::ofstream(name) << text;
	return name;
}

TEST(kelo_sim, scripts_come_from_a_file_or_stdin_with_comments_and_semicolons)
{
	// Covers a comment line, a comment after a command, a blank line, ';' and quit. The command
	// after quit must not run, so there is no line for pin 1 in the expected output, and quit must
	// not wipe out the status 1 that gpio get 8 left.
	const std::string script = "# a comment line\ngpio get 0   # and one at the end\n"
				   "\ninfo; gpio get 8\nquit\ngpio get 1\n";
	const std::string out = "0=0\nversion=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n";
	std::string file = temp_file(script);
	ASSERT_FALSE(file.empty());
	program_result f = run_program({ KELO_BIN, "sim", "-q", "-f", file });
	std::remove(file.c_str());
	EXPECT_EQ(f.out, out) << show(f);
	EXPECT_EQ(f.status, 1) << show(f);

	// The same script on stdin, with neither --run nor --file given, must give the same output and
	// status.
	program_result s = run_program({ KELO_BIN, "sim", "-q" }, script);
	EXPECT_EQ(s.out, out) << show(s);
	EXPECT_EQ(s.status, 1) << show(s);
}

/* Real time: the controller's watchdog resets the board once line 7 stays still. */
TEST(kelo_sim, the_controllers_watchdog_resets_the_board_when_line_7_stops_toggling)
{
	program_result p = quiet_sim("wdt on; wdt nokick; sleep 2.4; state; history; wdt on; sleep 1.3; state",
				     { "--wdt-timeout", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	// nokick only stops the kicking and sends the controller nothing: mcu_wdt_commands is 1 after
	// on and nokick, and 2 after the second on. The reset itself switches the controller's
	// watchdog off, hence mcu_wdt=off in the first state line.
	std::string expected =
		std::string("wdt_sent=on\nwdt_sent=nokick\n"
			    "board=0 bound=1 tick=running wdt_flag=0 line5=1 line6=0 line7=1 levels=0x000000a0 "
			    "reg114=0x00000000 mcu_wdt=off mcu_wdt_commands=1 resets=1\n") +
		bind_kick + "t=2\\.[0-4][0-9]{2}s reset: the controller's watchdog expired\n"
		"wdt_sent=on\n"
		/* kicking again within the timeout: no second reset */
		"board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=[01] levels=0x000000[28]0 reg114=0x00000000 "
		"mcu_wdt=on mcu_wdt_commands=2 resets=1\n";
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
	/* The board's event is no command's result: stderr says it. */
	EXPECT_THAT(p.err, MatchesRegex("sim: board 0: line 7 still for 2000 ms with the controller's watchdog "
					"on: it expired at t=2\\.[0-4][0-9]{2}s and reset the board; the "
					"controller's watchdog is off again\n"))
		<< show(p);
}

TEST(kelo_sim, a_kicked_controller_watchdog_never_resets_the_board)
{
	// The sleep is well over the 2 s timeout, so only the kicks can keep the board from being
	// reset. They come once a second, at about 1, 2 and 3 s, each in time.
	program_result p = quiet_sim("wdt on; sleep 3.3; state", { "--wdt-timeout", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, AllOf(HasSubstr("mcu_wdt=on mcu_wdt_commands=1 resets=0\n"),
				 Not(HasSubstr("expired"))))
		<< show(p);
}

TEST(kelo_sim, a_script_that_cannot_be_read_says_why_and_runs_nothing)
{
	struct row {
		const char *file;
		const char *err;
	};
	// The two rows can fail at different steps: on Linux a directory can be opened for reading and
	// the error comes from the read, while a missing file already fails to open.
	const row rows[] = {
		{ "/tmp", "kelo: /tmp: Is a directory\n" },
		{ "/nonexistent/session.txt", "kelo: /nonexistent/session.txt: No such file or directory\n" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.file);
		// Run without -q, so the exact match of stderr also shows that no banner and no kernel
		// line was printed before the script turned out to be unreadable. The status is 1, not the
		// 2 of a usage error.
		program_result p = run_program({ KELO_BIN, "sim", "-f", r.file });
		EXPECT_EQ(p.status, 1) << show(p);
		EXPECT_EQ(p.err, r.err);
		EXPECT_EQ(p.out, "") << "no session was started";
	}
}

/*
 * A file its reader may not open. Root reads it all the same, so as root the
 * simulator runs without the capabilities that override file permissions.
 */
TEST(kelo_sim, a_script_without_read_permission_says_why_and_runs_nothing)
{
	std::string file = temp_file("info\n");
	ASSERT_FALSE(file.empty());
	ASSERT_EQ(::chmod(file.c_str(), 0), 0);
	std::vector<std::string> argv = { KELO_BIN, "sim", "-f", file };
	// A program that root executes gets its capabilities limited by the bounding set. With
	// dac_override and dac_read_search taken out of it, the file's mode 0 holds for root as well.
	// An ordinary user needs no such step.
	if (::geteuid() == 0) {
		if (::access("/usr/bin/setpriv", X_OK) != 0) {
			// GTEST_SKIP returns from the test, so the file has to go first.
			std::remove(file.c_str());
			GTEST_SKIP() << "root reads any file, and setpriv is not there to drop that";
		}
		// Put in front of the command, so that setpriv starts the simulator and the reduced set
		// applies to it and not to the test program.
		argv.insert(argv.begin(), { "/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search" });
	}
	program_result p = run_program(argv);
	// Works in spite of mode 0, since removing a file takes rights on its directory, not on the
	// file.
	std::remove(file.c_str());
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: " + file + ": Permission denied\n");
	EXPECT_EQ(p.out, "") << "no session was started";
}

TEST(kelo_sim, a_failure_in_a_script_names_its_file_and_line)
{
	std::string file = temp_file("gpio get 0\n\n# a comment\ngpio get 8\nfrob; info\n");
	ASSERT_FALSE(file.empty());
	program_result f = run_program({ KELO_BIN, "sim", "-q", "-f", file });
	// With "-f -" the script is read from stdin, and the messages then use "stdin" where a file's
	// name would stand.
	program_result in = run_program({ KELO_BIN, "sim", "-q", "-f", "-" }, "info\ngpio get 9\n");
	std::remove(file.c_str());
	EXPECT_EQ(f.status, 2) << show(f);
	EXPECT_EQ(f.out, "0=0\nversion=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n") << show(f);
	// The order is fixed: the command's own error, its hint if it is a usage error, then the line
	// with the place in the script.
	EXPECT_EQ(f.err, "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n"
			 "kelo: " + file + ":4: 'gpio get 8' exited with status 1\n"
			 "kelo: frob: unknown command\n" + sim_usage_hint +
			 "kelo: " + file + ":5: 'frob' exited with status 2\n");
	EXPECT_EQ(in.status, 1) << show(in);
	EXPECT_THAT(in.err, HasSubstr("kelo: stdin:2: 'gpio get 9' exited with status 1\n"));
}

TEST(kelo_sim, errexit_stops_at_the_first_failure)
{
	std::string file = temp_file("gpio get 0\nexpect 1 gpio get 8\ngpio get 9; gpio get 1\ngpio get 2\n");
	ASSERT_FALSE(file.empty());
	program_result f = run_program({ KELO_BIN, "sim", "-q", "--errexit", "-f", file });
	std::remove(file.c_str());
	EXPECT_EQ(f.status, 1) << show(f);
	EXPECT_EQ(f.out, "0=0\nsim: exit status 1, as expected\n") << "an expected failure goes on";
	EXPECT_EQ(f.err, "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n"
			 "kelo: sim:kelo0: gpio get 9: pin 9 cannot be read (EFAULT: Bad address)\n"
			 "kelo: " + file + ":3: 'gpio get 9' exited with status 1\n"
			 "kelo: stopping at the first failure\n");

	// The short option, with --run. The value 9 is above the field's limit of 8, so the first info
	// prints and the second is never reached.
	program_result r = quiet_sim("info; reg114 lo 9; info", { "-e" });
	EXPECT_EQ(r.status, 1) << show(r);
	EXPECT_EQ(r.out, "version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0" INFO_WDT "\n");
}

TEST(kelo_sim, help_lists_every_command_and_fault)
{
	program_result p = quiet_sim("help");
	EXPECT_EQ(p.status, 0) << show(p);
	help_catalogue cat = read_help_catalogue();
	// The rows come from the catalogue, so a command or fault added there is checked without a
	// change here. The two leading spaces are the indentation of the help text. The list holds
	// pointers so that the tables are not copied.
	for (const auto *rows : { &cat.board_commands, &cat.commands, &cat.faults })
		for (const help_catalogue::row &r : *rows)
			EXPECT_THAT(p.out, HasSubstr("  " + r.usage));
	for (const char *word : { "gpio get [PIN...]", "--json", "'noanswer')", "fault clear" })
		EXPECT_THAT(p.out, HasSubstr(word));
}

TEST(kelo_sim, the_tour_walks_through_everything_and_exits_0)
{
	program_result p = run_program({ KELO_BIN, "sim", "--tour" });
	EXPECT_EQ(p.status, 0) << show(p);
	/* every form of every board command of the table, as the commands run show */
	help_catalogue cat = read_help_catalogue();
	// Looks for the prompt's "> " followed by the form, perhaps run under expect, which lets the
	// tour show a failure and still exit 0. The space or newline at the end keeps a form from
	// matching the start of a longer word.
	for (const help_catalogue::row &r : cat.board_commands)
		for (const std::string &form : help_catalogue::document_commands(r))
			EXPECT_THAT(p.err, ContainsRegex("> (expect [0-9] )?" + form + "( |\n)"))
				<< "the tour never runs " << form;
	std::string board_errors;	/* stderr has the kernel's lines and the commands run too */
	// rfind with position 0 tests for a prefix. It keeps the errors and warnings about a board and
	// drops prompts, kernel lines and the simulator's own events.
	for (const std::string &l : lines_of(p.err))
		if (l.rfind("kelo: sim:", 0) == 0)
			board_errors += l + "\n";
	// An exact match in order: a step added to the tour that makes a board complain, or one moved,
	// has to be entered here.
	EXPECT_EQ(board_errors,
		  "kelo: sim:kelo0: reg114 lo 9: register 0x114 field value 9 out of range 0-8 "
		  "(EINVAL: Invalid argument)\n"
		  "kelo: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: Bad address)\n"
		  "kelo: sim:kelo0: gpio set 11=1: pin 11 cannot be driven (EFAULT: Bad address)\n"
		  "kelo: sim:kelo0: reg114 lo 3: register 0x114 could not be read; nothing written "
		  "(EIO: Input/output error)\n"
		  "kelo: sim:kelo0: info: warning: all zeros: the controller may not have answered "
		  "(the library does not tell)\n"
		  "kelo: sim:kelo0: wdt on: the board's watchdog device is active (open, or closed without "
		  "'V'): it has the watchdog until a close after 'V' (EBUSY: Device or resource busy)\n"
		  "kelo: sim:kelo0: info: the board is not bound (ENODEV: No such device)\n");
	EXPECT_THAT(p.err, AllOf(HasSubstr("sim: binding board 1 as sim:kelo1"),
				 HasSubstr("sim: board 0: sim:watchdog0 closed without 'V'"),
				 ContainsRegex("sim: board 0: line 7 still for 2000 ms with the controller's watchdog "
					       "on: it expired at t=[0-9.]+s and reset the board"),
				 ContainsRegex("sim: board 1: line 7 still for 2000 ms with the controller's watchdog "
					       "on: it expired at t=[0-9.]+s and reset the board")));
	EXPECT_THAT(p.out, AllOf(HasSubstr("pin  line  read  drive\n"), HasSubstr("0=1 4=0\n"),
				 ContainsRegex("t=1\\.[0-9]{3}s line7=0\nt=2\\.[0-9]{3}s line7=1\n"),
				 HasSubstr("version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0 "
					   "watchdog_state=inactive watchdog_timeout=2 watchdog_nowayout=0 "
					   "watchdog_bootstatus=0\n"),
				 HasSubstr("count=2\n"), HasSubstr("reg114=0x00080003"),
				 HasSubstr("sim: board 0 unbound (tick stopped)\n"),
				 ContainsRegex("line7 (\u203e)+\\|_+\\|(\u203e)+\\|_"), HasSubstr("no faults on board 0\n"),
				 HasSubstr("board=0 bound=0 tick=stopped"),
				 ContainsRegex("line7 (\u203e)+R"), HasSubstr("mcu_wdt_commands=1 resets=1\n")));
}

TEST(kelo_sim, its_own_usage_errors_exit_2)
{
	struct row {
		std::vector<std::string> args;
		const char *err;
	};
	// Zero and nine lie just outside the range of 1 to 8, and 0x2 is refused although its value
	// would fit, as the number must be decimal. These errors come before any session exists, so
	// the hint points to --help and not to the help command.
	const row rows[] = {
		{ { "--boards", "0" }, "kelo: --boards: a number 1-8 expected, not '0'\n" },
		{ { "--boards", "9" }, "kelo: --boards: a number 1-8 expected, not '9'\n" },
		{ { "--boards", "0x2" }, "kelo: --boards: a number 1-8 expected, not '0x2'\n" },
		{ { "--file", "" }, "kelo: --file: a file name expected ('-' for stdin)\n" },
		{ { "--wdt-timeout", "0" }, "kelo: --wdt-timeout: seconds 1-600 expected, not '0'\n" },
		{ { "--tour", "--run", "info" }, "kelo: --tour, --run and --file exclude one another\n" },
		{ { "extra" }, "kelo: unexpected argument 'extra'\n" },
		{ { "--frob" }, "kelo: unknown option '--frob'\n" },
	};
	for (const row &r : rows) {
		std::vector<std::string> argv = { KELO_BIN, "sim" };
		argv.insert(argv.end(), r.args.begin(), r.args.end());
		SCOPED_TRACE(r.args[0]);
		program_result p = run_program(argv);
		EXPECT_EQ(p.status, 2) << show(p);
		EXPECT_EQ(p.err, std::string(r.err) + "Try 'kelo sim --help' for more information.\n");
	}
	std::string kinds;	/* "no_answer, short_reply, ..., or clear" */
	std::vector<std::string> names = read_help_catalogue().fault_names();
	// No separator before the first name, ", or " before the last, and ", " before the others:
	// names a, b and c give "a, b, or c". Since the names come from the catalogue, a new fault
	// kind changes the expected message with it.
	for (std::size_t i = 0; i < names.size(); i++)
		kinds += (i ? i + 1 == names.size() ? ", or " : ", " : "") + names[i];
	// The same class of error inside a session: three bad arguments to the simulator's own
	// commands, each reported without ending the session, and a status of 2 at the end.
	program_result p = quiet_sim("board 5; fault bogus; sleep x");
	EXPECT_EQ(p.status, 2) << show(p);
	EXPECT_THAT(p.err, AllOf(HasSubstr("kelo: board: no board '5' (boards 0-0)\n"),
				 HasSubstr("kelo: fault: no fault 'bogus': " + kinds + " expected\n"),
				 HasSubstr("kelo: sleep: SECONDS expected (0 to 600)\n")));
}

} // namespace
