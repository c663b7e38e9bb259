// SPDX-License-Identifier: GPL-2.0
/*
 * The conventions both faces of the tools keep, kelo and kelo-sim alike:
 * failed writes reported with their reason, lines written whole, options
 * anywhere, one rule for -d, one voice per program, help that says what the
 * programs take, and JSON documents that hold to the man page's schema.
 */
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e.h"
#include "json_schema.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Runs the built programs and compares exit status, stdout and stderr with whole texts or
// fragments. One test also looks at single write calls through strace, and two read the man page
// at KELO_MAN and hold the programs to it. Where both ways of starting the simulator must agree,
// the loop goes over sim_faces. The helpers from here to shell_words hide those of the same names
// in e2e.h, so a change there does not reach these tests; show and quiet_sim do come from e2e.h.
std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		v.push_back(l);
	return v;
}

// Inside single quotes the shell leaves everything alone except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string sh_quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

/* The two ways of starting the simulator, each with the name its messages give. */
struct sim_face {
	std::vector<std::string> argv;
	// The prefix of the program's messages, which for "kelo sim" is just "kelo".
	const char *prog;
	// The words that the hint "Try '... --help'" repeats, so here the second face does say "kelo
	// sim".
	const char *invoked;
};
const sim_face sim_faces[] = {
	{ { KELO_SIM_BIN }, "kelo-sim", "kelo-sim" },
	{ { KELO_BIN, "sim" }, "kelo", "kelo sim" },
};

program_result run_sim(const sim_face &f, std::vector<std::string> args, const std::string &in = "")
{
	std::vector<std::string> argv = f.argv;
	argv.insert(argv.end(), args.begin(), args.end());
	return run_program(argv, in);
}

std::string shell_words(const std::vector<std::string> &argv)
{
	std::string s;
	for (const std::string &a : argv)
		s += (s.empty() ? "" : " ") + sh_quote(a);
	return s;
}

TEST(kelo_tools, a_failed_write_to_stdout_names_its_reason_and_exits_1)
{
	// /dev/full opens but refuses every write for lack of space, and >&- starts the program with
	// stdout closed; the two give different errno texts.
	struct row {
		const char *redirect;
		const char *why;
	};
	const row rows[] = {
		{ ">/dev/full", "No space left on device" },
		{ ">&-", "Bad file descriptor" },
	};
	const std::vector<std::string> commands[] = { { "-q", "--run", "pins" }, { "--help" } };
	for (const sim_face &f : sim_faces) {
		for (const row &r : rows) {
			for (const std::vector<std::string> &c : commands) {
				std::vector<std::string> argv = f.argv;
				argv.insert(argv.end(), c.begin(), c.end());
				// The words are quoted but the redirection is not, since the shell has to act on
				// it.
				std::string line = shell_words(argv) + " " + r.redirect;
				SCOPED_TRACE(line);
				program_result p = run_program({ "/bin/sh", "-c", line });
				EXPECT_EQ(p.status, 1) << show(p);
				EXPECT_EQ(p.err, std::string(f.prog) + ": write error: " + r.why + "\n");
			}
		}
	}
	// The same rule for a plain kelo command, outside the simulator.
	program_result p = run_program({ "/bin/sh", "-c", sh_quote(KELO_BIN) + " pins >&-" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.err, "kelo: write error: Bad file descriptor\n");
}

/* The write(2) calls of a run to fd, as strace saw them. */
std::vector<std::string> writes_to(int fd, const std::vector<std::string> &argv, bool *traced)
{
	char trace[] = "/tmp/kelo_strace_XXXXXX";
	int t = mkstemp(trace);
	*traced = t >= 0 && ::access("/usr/bin/strace", X_OK) == 0;
	if (!*traced)
		return {};
	::close(t);
	// -f follows child processes, -s 4096 keeps strace from cutting long strings, and -o sends the
	// trace to a file so that it does not mix with the stderr of the program being watched.
	std::vector<std::string> cmd = { "/usr/bin/strace", "-f", "-qq", "-s", "4096", "-e",
					 "trace=write", "-o", trace };
	cmd.insert(cmd.end(), argv.begin(), argv.end());
	run_program(cmd);
	std::ifstream in(trace);
	std::stringstream text;
	text << in.rdbuf();
	std::remove(trace);
	std::vector<std::string> calls;
	// Takes only writes that returned a count; a failed one shows -1 and does not match. The
	// captured text is in strace's own escaped form, so a newline is a backslash and an n, which
	// is why the tests compare with "\\n".
	std::regex call("write\\(" + std::to_string(fd) + ", \"(.*)\", [0-9]+\\) += [0-9]+");
	for (const std::string &l : lines(text.str())) {
		std::smatch m;
		// A search and not a full match, because -f may put a process id before the call.
		if (std::regex_search(l, m, call))
			calls.push_back(m[1]);
	}
	return calls;
}

TEST(kelo_tools, each_line_of_stderr_is_written_whole)
{
	bool traced;
	std::vector<std::string> w = writes_to(2, { KELO_BIN, "-d", "/nonexistent/kelo", "info" }, &traced);
	if (!traced)
		GTEST_SKIP() << "strace is not installed";
	// A message put together from several writes would show up as more than one entry and could be
	// torn apart by another process writing to the same terminal.
	ASSERT_EQ(w.size(), 1u) << "one line, one write";
	EXPECT_EQ(w[0], "kelo: /nonexistent/kelo: info: cannot open the board (ENOENT: No such file or "
			"directory)\\n");

	/* A session: kernel lines, errors, usage errors with their hint; each write ends a line. */
	w = writes_to(2, { KELO_SIM_BIN, "--run", "gpio get 8; frob; unbind; unbind; info" }, &traced);
	// Makes sure that the loop has something to look at: an empty trace would pass it without a
	// single check.
	ASSERT_GT(w.size(), 10u);
	for (const std::string &one : w) {
		SCOPED_TRACE(one);
		EXPECT_THAT(one, testing::EndsWith("\\n"));
	}
	EXPECT_THAT(w, testing::Contains("kelo-sim: sim:kelo0: gpio get 8: pin 8 cannot be read (EFAULT: "
					 "Bad address)\\n"));
}

/* Options before, after and among a command's words, and "--". */
TEST(kelo_tools, options_go_anywhere_and_double_dash_ends_them)
{
	// A path that does not exist lets the option parsing be tested without a board: words that
	// parse get as far as the open and end with status 1, while words that do not parse end with
	// 2.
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
		// A row with text in err wants exactly that on stderr. With an empty err, a row of status
		// 1 is checked for the open error alone, whatever command prefix stands before it, and a
		// row of status 0 has no check of stderr.
		if (*r.err) {
			EXPECT_EQ(p.err, r.err);
		} else if (r.status == 1) {
			EXPECT_THAT(p.err, HasSubstr(": " + open_error + "\n"));
		}
	}
	/* kelo's options before "sim" are the simulator's */
	program_result p = run_program({ KELO_BIN, "--json", "sim", "-q", "--run", "info" });
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_EQ(p.out, "{\"device\":\"sim:kelo0\",\"command\":\"info\",\"result\":{\"version\":1,"
			 "\"reversion\":5,\"board_id\":7,\"card_id\":3}}\n");
	/* and in a session, every command takes them */
	p = quiet_sim("gpio get 0 --json; state --json; -d 1 board; fault -d 1 --json; gpio get -- 0",
		      { "--boards", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	std::vector<std::string> out = lines(p.out);
	// One line for each of the five commands.
	ASSERT_EQ(out.size(), 5u) << show(p);
	EXPECT_EQ(out[0], "{\"device\":\"sim:kelo0\",\"command\":\"gpio get\",\"result\":{\"pins\":[{\"pin\":0,"
			  "\"value\":0}]}}");
	EXPECT_THAT(out[1], StartsWith("{\"device\":\"sim:kelo0\",\"command\":\"state\",\"result\":{\"board\":0,"));
	EXPECT_EQ(out[2], "board=1 device=sim:kelo1 bound=1");
	EXPECT_EQ(out[3], "{\"device\":\"sim:kelo1\",\"command\":\"fault\",\"result\":{\"faults\":[]}}");
	// This command had no --json and answers in plain text, so the option on the commands before
	// it held for those alone.
	EXPECT_EQ(out[4], "0=0");
}

/* -d names a board by one rule on a system and in the simulator. */
TEST(kelo_tools, a_device_is_named_by_one_rule_in_both_worlds)
{
	struct row {
		const char *device;
		const char *err;	/* of "-d DEVICE info" on a system without that node */
	};
	// A bare number stands for /dev/keloN, and anything else is taken as a path. So "kelo1" is not
	// board 1, even in the simulator below, which does have a board 1.
	const row rows[] = {
		{ "5", "kelo: /dev/kelo5: info: cannot open the board (ENOENT: No such file or directory)\n" },
		{ "/dev/kelo5", "kelo: /dev/kelo5: info: cannot open the board (ENOENT: No such file or directory)\n" },
		{ "kelo1", "kelo: kelo1: info: cannot open the board (ENOENT: No such file or directory)\n" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.device);
		program_result dev = run_program({ KELO_BIN, "-d", r.device, "info" });
		// Two boards, numbered 0 and 1, so number 5 is missing here just as the node is missing on
		// the system.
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
	// The loop above would pass on no output at all; the count rules that out.
	EXPECT_EQ(lines(p.out).size(), 3u) << show(p);

	/* An empty device is a usage error, in both (a session's words have no quotes). */
	for (const char *empty : { "-d ''", "--device=" }) {
		SCOPED_TRACE(empty);
		// Goes through the shell so that '' arrives as a real empty word.
		program_result d = run_program({ "/bin/sh", "-c", sh_quote(KELO_BIN) + " " + empty + " info" });
		EXPECT_EQ(d.status, 2) << show(d);
		// Cut off after the dash because one spelling is reported as '-d' and the other as
		// '--device'.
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

TEST(kelo_tools, each_program_speaks_with_one_voice)
{
	for (const sim_face &f : sim_faces) {
		SCOPED_TRACE(f.invoked);
		const std::string prog = f.prog;
		program_result p = run_sim(f, { "--version" });
		EXPECT_EQ(p.status, 0) << show(p);
		// KELO_VERSION is a string literal, joined to its neighbours by the compiler.
		EXPECT_EQ(p.out, prog + " " KELO_VERSION "\n");
		// Zero is just below the range of 1 to 8 that the message gives.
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
			// The hint is the one line that carries no program name; every other line on stderr
			// must start with it.
			if (l != "Type 'help' for the commands.") {
				EXPECT_THAT(l, StartsWith(prog + ": "));
			}
		}
		// The last two conditions guard against mixing voices: a session must not send the user to
		// kelo --help, and the prefix is the program's name, not the words it was started with.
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

/* Every VALUE --help and the man page name is one gpio set takes, with the level they say. */
TEST(kelo_tools, the_levels_help_names_are_the_levels_gpio_set_takes)
{
	program_result h = run_program({ KELO_BIN, "--help" });
	std::string help = h.out;
	// The sentence may be wrapped in the help text, and '.' in the pattern does not match a
	// newline, so the lines are joined first.
	for (char &c : help)
		c = c == '\n' ? ' ' : c;
	std::smatch m;
	ASSERT_TRUE(std::regex_search(help, m, std::regex("VALUE is (.*) for low; (.*) for high\\."))) << h.out;
	std::ifstream man(KELO_MAN);
	std::stringstream page;
	page << man.rdbuf();
	std::smatch mm;
	// Needs a name of its own because the match keeps iterators into the string it searched. No
	// joining here: [^;] matches newlines as well.
	std::string text = page.str();
	ASSERT_TRUE(std::regex_search(text, mm, std::regex("Drives the pins: ([^;]*) low; ([^;]*?)\\s+high,")));
	for (int level = 0; level <= 1; level++) {
		std::vector<std::string> words;
		std::regex word("[a-z0-9]+");
		// Group 1 holds the words for low and group 2 those for high, so 1 + level picks the right
		// one. A named copy again, since the iterator below points into it.
		std::string from_help = m[1 + level].str();
		for (auto w = std::sregex_iterator(from_help.begin(), from_help.end(), word);
		     w != std::sregex_iterator(); ++w)
			if (w->str() != "or")
				words.push_back(w->str());
		std::string from_man = mm[1 + level].str();
		std::vector<std::string> man_words;
		// In the man page a level is what stands in bold, between \fB and \fR, so words such as
		// "or" drop out by themselves.
		std::regex bold("\\\\fB([a-z0-9]+)\\\\fR");
		for (auto w = std::sregex_iterator(from_man.begin(), from_man.end(), bold);
		     w != std::sregex_iterator(); ++w)
			man_words.push_back((*w)[1].str());
		// The vectors are compared as they are, so the order of the words must agree too.
		EXPECT_EQ(man_words, words) << "the man page and --help name the same levels";
		// If the patterns above had caught too little, the loop would test next to nothing; five
		// words a level is the least accepted.
		ASSERT_GE(words.size(), 5u);
		for (const std::string &w : words) {
			SCOPED_TRACE(w);
			/* pin 0 starts low: drive the other level first, then this one */
			program_result p = quiet_sim("gpio set 0=" + std::string(level ? "0" : "1") + "; gpio set 0=" +
						     w + "; gpio get 0");
			EXPECT_EQ(p.status, 0) << show(p);
			// The output ends with the answer of the second set and then that of the get, and both
			// must show this level.
			EXPECT_THAT(p.out, testing::EndsWith("0=" + std::to_string(level) + "\n0=" +
							     std::to_string(level) + "\n"));
		}
	}
}

/* A help row's text stands whole on its line: wrapped text is a paragraph's. */
TEST(kelo_tools, help_rows_fit_their_lines)
{
	const std::vector<std::string> helps[] = {
		{ KELO_BIN, "--help" }, { KELO_SIM_BIN, "--help" }, { KELO_SIM_BIN, "-q", "--run", "help" },
		{ KELO_BIN, "gpio", "--help" },
	};
	for (const std::vector<std::string> &argv : helps) {
		SCOPED_TRACE(shell_words(argv));
		program_result p = run_program(argv);
		EXPECT_EQ(p.status, 0) << show(p);
		std::vector<std::string> l = lines(p.out);
		ASSERT_GT(l.size(), 2u);
		for (std::size_t i = 0; i < l.size(); i++) {
			SCOPED_TRACE(l[i]);
			// size() counts bytes, and each ‾ takes two more than the column it fills; the
			// allowance covers two of them in a line.
			EXPECT_LE(l[i].size(), 79u + 2 * 2) << "79 columns (a waveform's ‾ is 3 bytes)";
			/* "  USAGE   HELP" followed by a line of the help column: a row cut in two */
			bool row = l[i].size() > 32 && l[i].rfind("  ", 0) == 0 &&
				   l[i].find("  ", 2) != std::string::npos && l[i].find("  ", 2) < 32;
			// The help text starts at column 32, so a line that begins with 32 blanks continues
			// the one above. That is fine under a paragraph but not under a row that already has
			// its usage on the left.
			bool continued = i + 1 < l.size() && l[i + 1].rfind(std::string(32, ' '), 0) == 0;
			// The message reads the next line, which is only done on failure, and then continued
			// has already shown that there is one.
			EXPECT_FALSE(row && continued) << "cut in two: '" << l[i + 1] << "'";
		}
	}
}

TEST(kelo_tools, help_takes_a_topic)
{
	program_result p = quiet_sim("help gpio");
	EXPECT_EQ(p.status, 0) << show(p);
	// The negative matches matter as much as the others: a topic must leave out the rest of the
	// help.
	EXPECT_THAT(p.out, AllOf(HasSubstr("gpio get [PIN...]"), HasSubstr("gpio set PIN=VALUE..."),
				 HasSubstr("PIN is a logical pin"), Not(HasSubstr("wdt")), Not(HasSubstr("bind")),
				 Not(HasSubstr("fault"))));
	p = quiet_sim("help fault; help exit");
	EXPECT_THAT(p.out, AllOf(HasSubstr("fault no_answer ADDR [SKIP]"), HasSubstr("ADDR is a 7-bit"),
				 HasSubstr("quit|exit [STATUS]"), Not(HasSubstr("gpio"))));
	p = quiet_sim("help frob");
	// An unknown topic counts as a usage error, with the session's own hint.
	EXPECT_EQ(p.status, 2);
	EXPECT_EQ(p.err, "kelo: help: no help on 'frob': a command, or 'options'\nType 'help' for the commands.\n");
}

TEST(kelo_tools, quit_takes_the_exit_status)
{
	struct row {
		const char *script;
		int status;
	};
	// A number given to quit wins over what failed before it, so "gpio get 8; quit 0" ends with 0,
	// while a bare quit keeps the earlier failure and ends with 1. Nothing after quit runs: "quit
	// 3; gpio get x" ends with 3, not 2. A status that is no number is a usage error.
	const row rows[] = {
		{ "quit 1", 1 }, { "quit 0", 0 },	  { "gpio get 8; quit 0", 0 }, { "quit 3; gpio get x", 3 },
		{ "gpio get 8; quit", 1 }, { "quit", 0 }, { "quit x", 2 },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.script);
		program_result p = quiet_sim(r.script);
		EXPECT_EQ(p.status, r.status) << show(p);
	}
}

TEST(kelo_tools, history_all_wave_draws_every_line_set_since_the_bind)
{
	program_result p = quiet_sim("gpio set 0=1; history all wave; --json history all wave");
	EXPECT_EQ(p.status, 0) << show(p);
	std::vector<std::string> l = lines(p.out);
	// One line from gpio set, four waves, the time axis, the scale, and the JSON document for the
	// second history.
	ASSERT_EQ(l.size(), 8u) << show(p);
	EXPECT_EQ(l[0], "0=1");
	/* line 20 is pin 0's; the labels line up */
	EXPECT_THAT(l[1], StartsWith("line5  \u203e"));
	EXPECT_THAT(l[2], StartsWith("line6  _"));
	EXPECT_THAT(l[3], StartsWith("line7  \u203e"));
	EXPECT_THAT(l[4], StartsWith("line20 \u203e"));
	// Seven blanks, the width of the label "line20 ", put the 0s under the first column of the
	// waves.
	EXPECT_EQ(l[5], "       0s");
	EXPECT_EQ(l[6], "(100 ms a column, from the bind)");
	EXPECT_THAT(l[7], AllOf(HasSubstr("\"step_ms\":100,\"waves\":[{\"line\":5,\"wave\":\"\u203e\"},"),
				HasSubstr("{\"line\":20,\"wave\":\"\u203e\"}]}}"),
				HasSubstr("\"events\":[{\"t_ms\":0,\"line\":5,\"level\":1},")));
}

/* The man page's schema, from the lines between its marker and .fi. */
json_schemas man_schema()
{
	// An entry starts on an unindented line with its name and an opening brace, and the indented
	// lines after it belong to it.
	std::ifstream man(KELO_MAN);
	std::string line, name, body;
	json_schemas named;
	bool in = false;
	// Closes the entry gathered so far: parses its body, files it under its name and empties both
	// for the next. Without a name there is nothing to close, so the call before the first entry
	// does nothing.
	auto done = [&] {
		if (name.empty())
			return;
		json_value v;
		std::string error;
		EXPECT_TRUE(json_parse(body, &v, &error)) << name << ": " << error;
		named[name] = v;
		name.clear();
		body.clear();
	};
	while (std::getline(man, line)) {
		if (line.find("kelo-json-schema") != std::string::npos) {
			in = true;
			continue;
		}
		if (!in)
			continue;
		if (line == ".fi")
			break;
		if (!line.empty() && line[0] == ' ') {
			// The indentation goes and the pieces are joined without a newline, which JSON does
			// not need between its tokens.
			body += line.substr(line.find_first_not_of(' '));
			continue;
		}
		done();
		std::size_t brace = line.find('{');
		// Trims the blanks before the brace: in "gpio get {" the brace is at 9, the last other
		// character before it at 7, and so the name is the first 8 characters.
		name = line.substr(0, line.find_last_not_of(' ', brace - 1) + 1);
		// The brace has to be on the entry's first line, since substr throws when find came back
		// empty.
		body = line.substr(brace);
	}
	// No further entry follows the last one to close it, so it is closed here.
	done();
	return named;
}

TEST(kelo_tools, every_json_document_holds_to_the_man_pages_schema)
{
	json_schemas named = man_schema();
	// If the marker in the man page were renamed or moved, the map would come back empty or short;
	// this stops the test before it reports every document instead.
	ASSERT_GT(named.size(), 20u);
	/* every command in every outcome the tests know: results, errors, warnings, usage errors */
	const char *script =
		"gpio get; gpio get 0 8; gpio set 0=1 11=1; wdt kick; gpio set 10=1; wdt on; wdt 5; wdt bogus;"
		"info; fault noanswer mcu; info; fault clear; scan; reg114 lo 3; reg114 hi 9; reg114 mid 1;"
		"pins; bind; unbind; state; info; bind; board; board 1; history; history all wave;"
		"history 5 wave; history 99; fault; fault short mcu 1; fault late mcu 100; fault result regs -5 2;"
		"fault; fault clear; sleep 0.1; expect 1 gpio get 8; expect 0 gpio get 8; expect 2 frob;"
		"log on; log off; echo hi; help; help fault; help frob; gpio get x; frob; --frob; -d 9 info;"
		"-d 1 state; quit";
	program_result p = quiet_sim(script, { "--json" });
	std::vector<std::string> docs = lines(p.out);
	// These three run kelo itself, outside a session: a node that takes no board commands, an
	// unknown option without a command, and a node that is not there.
	program_result d = run_program({ KELO_BIN, "--json", "-d", "/dev/null", "gpio", "get" });
	program_result e = run_program({ KELO_BIN, "--json", "--frob" });
	program_result o = run_program({ KELO_BIN, "-j", "-d", "/nonexistent/kelo", "info" });
	for (const program_result *r : { &d, &e, &o })
		docs.push_back(r->out.substr(0, r->out.size() - 1));
	// The script holds 50 commands, quit included, and the three runs above add one each. A
	// command added to the script needs this number raised.
	EXPECT_EQ(docs.size(), 50u + 3) << "one document per command\n" << show(p);
	std::set<std::string> commands;
	for (const std::string &doc : docs) {
		SCOPED_TRACE(doc);
		json_value v;
		std::string error;
		ASSERT_TRUE(json_parse(doc, &v, &error)) << error;
		// A schema made by hand, a single leaf that says "envelope". It sends the check to that
		// entry and makes it pick up the command for the result inside.
		json_value envelope;
		envelope.type = json_value::string;
		envelope.text = "envelope";
		EXPECT_EQ(json_check(v, envelope, named, "document"), "");
		// Collects the commands that were seen, for the comparison with the schema's entries
		// below.
		commands.insert(v.member("command") ? v.member("command")->text : "");
	}
	/* every entry of the schema was seen */
	for (const auto &n : named)
		if (n.first != "envelope" && n.first != "error" && n.first != "warning" && n.first != "row") {
			// The four names left out are building blocks that other entries refer to, not
			// commands. Any other new entry in the man page needs a command in the script that
			// produces it.
			EXPECT_TRUE(commands.count(n.first)) << n.first << " was not run";
		}
	/* warnings are in the document, as on stderr */
	EXPECT_THAT(p.out, AllOf(HasSubstr("\"warnings\":[{\"item\":\"10=1\",\"message\":\"pin 10 is the watchdog "
					   "kick line and kicking is on: "),
				 HasSubstr("\"warnings\":[{\"item\":\"5\",\"message\":\"not a watchdog mode"),
				 HasSubstr("\"warnings\":[{\"message\":\"all zeros: the controller may not have "
					   "answered (the library does not tell)\"}]")));
}

} // namespace
