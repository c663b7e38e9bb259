// SPDX-License-Identifier: GPL-2.0
/*
 * kelo's options wherever users put them, one rule for -d on a system and
 * in the simulator, and one voice per program.
 */

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

/* Options before, after and among a command's words, and "--". */
TEST(kelo_options, options_go_anywhere_and_double_dash_ends_them)
{
	const std::string nowhere = "/nonexistent/kelo";
	const std::string open_error = "cannot open the board (ENOENT: No such file or directory)";
	struct row {
		std::vector<std::string> args;
		int status;
		const char *out;	/* prefix of stdout */
		const char *err;	/* all of stderr */
	};
	const row rows[] = {
		{ { "info", "--json", "-d", nowhere }, 1,
		  "{\"device\":\"/nonexistent/kelo\",\"command\":\"info\",\"error\":{\"errno\":2,", "" },
		{ { "wdt", "--json", "on", "-d", nowhere }, 1,
		  "{\"device\":\"/nonexistent/kelo\",\"command\":\"wdt\",\"error\":", "" },
		{ { "-d", nowhere, "gpio", "get", "--", "1" }, 1, "", "" },
		{ { "gpio", "-d", nowhere, "get", "1", "-j" }, 1, "{\"device\":\"/nonexistent/kelo\"", "" },
		{ { "--device=" + nowhere, "info" }, 1, "", "" },
		{ { "-jd" + nowhere, "info" }, 1, "{\"device\":\"/nonexistent/kelo\"", "" },
		/* after "--", an option is a word; a '-' and a digit is a number */
		{ { "gpio", "get", "--", "-d" }, 2, "",
		  "kelo: gpio get: invalid pin '-d'\nTry 'kelo --help' for more information.\n" },
		{ { "gpio", "get", "-1" }, 2, "",
		  "kelo: gpio get: invalid pin '-1'\nTry 'kelo --help' for more information.\n" },
		{ { "info", "--frob" }, 2, "",
		  "kelo: info: unknown option '--frob'\nTry 'kelo --help' for more information.\n" },
		{ { "info", "--json=yes" }, 2, "",
		  "kelo: info: option '--json' takes no argument\nTry 'kelo --help' for more information.\n" },
		/* --json after a bad option still gives the usage error's document */
		{ { "info", "--frob", "--json" }, 2,
		  "{\"device\":\"/dev/kelo0\",\"command\":\"info\",\"error\":{\"errno\":22,\"name\":\"EINVAL\","
		  "\"item\":\"--frob\",\"usage\":true,",
		  "kelo: info: unknown option '--frob'\nTry 'kelo --help' for more information.\n" },
		{ { "info", "-d" }, 2, "",
		  "kelo: info: option '-d' needs an argument\nTry 'kelo --help' for more information.\n" },
		{ { "gpio", "--help" }, 0, "Usage:\n  kelo gpio get [PIN...]", "" },
	};
	for (const row &r : rows) {
		std::vector<std::string> argv = { KELO_BIN };
		argv.insert(argv.end(), r.args.begin(), r.args.end());
		SCOPED_TRACE(shell_words(r.args));
		program_result p = run_program(argv);
		EXPECT_EQ(p.status, r.status) << show(p);
		EXPECT_THAT(p.out, StartsWith(r.out)) << show(p);
		if (*r.err) {
			EXPECT_EQ(p.err, r.err);
		} else if (r.status == 1) {
			EXPECT_THAT(p.err, HasSubstr(": " + open_error + "\n"));
		}
	}
	/* -d before "sim" is the board the simulator starts at */
	program_result d = run_program({ KELO_BIN, "-d", "1", "sim", "-q", "-b", "2", "--run", "board; info" });
	EXPECT_EQ(d.status, 0) << show(d);
	EXPECT_THAT(d.out, testing::StartsWith("board=1 device=sim:kelo1 bound=1\n")) << show(d);
	EXPECT_THAT(d.out, HasSubstr("gpiochip=sim:gpiochip1 ")) << show(d);
	program_result bad = run_program({ KELO_BIN, "-d", "3", "sim", "-q", "--run", "board" });
	EXPECT_EQ(bad.status, 2) << show(bad);
	EXPECT_THAT(bad.err, HasSubstr("kelo: --device: no board '3' (boards 0-0)\n")) << show(bad);
	/* kelo's options before "sim" are the simulator's */
	program_result p = run_program({ KELO_BIN, "--json", "sim", "-q", "--run", "info" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_EQ(p.out, "{\"device\":\"sim:kelo0\",\"command\":\"info\",\"result\":{\"version\":1,"
			 "\"reversion\":5,\"board_id\":7,\"card_id\":3,\"gpiochip\":\"sim:gpiochip0\","
			 "\"watchdog\":\"sim:watchdog0\",\"watchdog_state\":\"inactive\",\"watchdog_timeout\":5,"
		  "\"watchdog_nowayout\":false,\"watchdog_bootstatus\":0}}\n");
	/* and in a session, every command takes them */
	p = quiet_sim("gpio get 0 --json; state --json; -d 1 board; fault -d 1 --json; gpio get -- 0",
		      { "--boards", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	std::vector<std::string> out = lines(p.out);
	ASSERT_EQ(out.size(), 5u) << show(p);
	EXPECT_EQ(out[0], "{\"device\":\"sim:kelo0\",\"command\":\"gpio get\",\"result\":{\"pins\":[{\"pin\":0,"
			  "\"value\":0}]}}");
	EXPECT_THAT(out[1], StartsWith("{\"device\":\"sim:kelo0\",\"command\":\"state\",\"result\":{\"board\":0,"));
	EXPECT_EQ(out[2], "board=1 device=sim:kelo1 bound=1");
	EXPECT_EQ(out[3], "{\"device\":\"sim:kelo1\",\"command\":\"fault\",\"result\":{\"faults\":[]}}");
	EXPECT_EQ(out[4], "0=0");
}

/* -d names a board by one rule on a system and in the simulator. */
TEST(kelo_options, a_device_is_named_by_one_rule_in_both_worlds)
{
	struct row {
		const char *device;
		const char *err;	/* of "-d DEVICE info" on a system without that node */
	};
	const row rows[] = {
		{ "5", "kelo: /dev/kelo5: info: cannot open the board (ENOENT: No such file or directory)\n" },
		{ "/dev/kelo5", "kelo: /dev/kelo5: info: cannot open the board (ENOENT: No such file or directory)\n" },
		{ "kelo1", "kelo: kelo1: info: cannot open the board (ENOENT: No such file or directory)\n" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.device);
		program_result dev = run_program({ KELO_BIN, "-d", r.device, "info" });
		program_result sim = quiet_sim(std::string("-d ") + r.device + " info", { "--boards", "2" });
		EXPECT_EQ(dev.err, r.err) << show(dev);
		EXPECT_EQ(sim.err, r.err) << show(sim);
		EXPECT_EQ(dev.status, 1);
		EXPECT_EQ(sim.status, 1);
	}
	/* Board 1 as N, as its node, and as the simulator names it. */
	program_result p = quiet_sim("-d 1 --json info; -d /dev/kelo1 --json info; -d sim:kelo1 --json info",
				     { "--boards", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	for (const std::string &l : lines(p.out))
		EXPECT_THAT(l, StartsWith("{\"device\":\"sim:kelo1\",\"command\":\"info\",\"result\":"));
	EXPECT_EQ(lines(p.out).size(), 3u) << show(p);

	/* An empty device is a usage error, in both (a session's words have no quotes). */
	for (const char *empty : { "-d ''", "--device=" }) {
		SCOPED_TRACE(empty);
		program_result d = run_program({ "/bin/sh", "-c", sh_quote(KELO_BIN) + " " + empty + " info" });
		EXPECT_EQ(d.status, 2) << show(d);
		EXPECT_THAT(d.err, StartsWith("kelo: info: option '-"));
		EXPECT_THAT(d.err, HasSubstr("' needs a device: a board number or a path\n"));
	}
	program_result s = quiet_sim("--device= info");
	EXPECT_EQ(s.status, 2) << show(s);
	EXPECT_EQ(s.err, "kelo: info: option '--device' needs a device: a board number or a path\n"
			 "Type 'help' for the commands.\n");
	/* The simulator's help says what -d means there. */
	p = quiet_sim("help options");
	EXPECT_THAT(p.out, AllOf(HasSubstr("default: the current"), Not(HasSubstr("/dev/kelo0"))));
}

TEST(kelo_options, each_program_speaks_with_one_voice)
{
	for (const sim_face &f : sim_faces) {
		SCOPED_TRACE(f.invoked);
		const std::string prog = f.prog;
		program_result p = run_sim(f, { "--version" });
		EXPECT_EQ(p.status, 0) << show(p);
		EXPECT_EQ(p.out, prog + " " KELO_VERSION "\n");
		p = run_sim(f, { "--boards", "0" });
		EXPECT_EQ(p.status, 2);
		EXPECT_EQ(p.err, prog + ": --boards: a number 1-8 expected, not '0'\nTry '" + f.invoked +
					 " --help' for more information.\n");
		p = run_sim(f, { "-f", "/nonexistent/script" });
		EXPECT_EQ(p.err, prog + ": /nonexistent/script: No such file or directory\n");

		/* In a session: the simulator's errors and kelo's, the same prefix and hint. */
		p = run_sim(f, { "-q", "--run", "frob; state x; gpio get x; gpio get 8; unbind; unbind; fault bogus" });
		EXPECT_EQ(p.status, 2) << show(p);
		for (const std::string &l : lines(p.err)) {
			SCOPED_TRACE(l);
			if (l != "Type 'help' for the commands.") {
				EXPECT_THAT(l, StartsWith(prog + ": "));
			}
		}
		EXPECT_THAT(p.err, AllOf(HasSubstr(prog + ": frob: unknown command\nType 'help' for the commands.\n"),
					 HasSubstr(prog + ": state: no arguments expected\nType 'help'"),
					 HasSubstr(prog + ": gpio get: invalid pin 'x'\nType 'help'"),
					 HasSubstr(prog + ": sim:kelo0: gpio get 8: pin 8 cannot be read"),
					 HasSubstr(prog + ": unbind: board 0 is not bound already\n"),
					 Not(HasSubstr("kelo --help")), Not(HasSubstr("kelo sim:"))));
	}
	/* A command of the simulator's own, with kelo's option before it. */
	program_result p = run_program({ KELO_SIM_BIN, "-q", "--run", "--json state" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, StartsWith("{\"device\":\"sim:kelo0\",\"command\":\"state\",\"result\":"));
}

} // namespace
