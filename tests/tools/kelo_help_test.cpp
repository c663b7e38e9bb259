// SPDX-License-Identifier: GPL-2.0
/*
 * Help against behaviour: the levels help names are those gpio set takes,
 * help rows stand whole on their lines, help takes a topic; and the session
 * commands help describes: quit STATUS, history all wave.
 */
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

/* The text of s between the first from and the to after it. */
bool between(const std::string &s, const std::string &from, const std::string &to, std::string *out)
{
	std::size_t a = s.find(from);
	std::size_t b = a == std::string::npos ? a : s.find(to, a + from.size());
	if (b == std::string::npos)
		return false;
	*out = s.substr(a + from.size(), b - a - from.size());
	return true;
}

/* The words of a list "a, b, c or d", each between open and close ("\\fB", "\\fR") if given. */
std::vector<std::string> words_of(const std::string &list, const std::string &open, const std::string &close)
{
	std::vector<std::string> words;
	std::string w;
	std::istringstream in(list);
	while (in >> w) {
		while (!w.empty() && (w.back() == ',' || w.back() == '\n'))
			w.pop_back();
		if (w == "or")
			continue;
		if (!open.empty()) {
			if (w.rfind(open, 0) != 0 || w.size() < open.size() + close.size() ||
			    w.compare(w.size() - close.size(), close.size(), close) != 0)
				continue;
			w = w.substr(open.size(), w.size() - open.size() - close.size());
		}
		words.push_back(w);
	}
	return words;
}

/* Every VALUE --help and the man page name is one gpio set takes, with the level they say. */
TEST(kelo_help, the_levels_help_names_are_the_levels_gpio_set_takes)
{
	program_result h = run_program({ KELO_BIN, "--help" });
	std::string help = h.out;
	for (char &c : help)
		c = c == '\n' ? ' ' : c;
	/* "VALUE is 0, low, ... for low; 1, high, ... for high." */
	std::string low, high;
	ASSERT_TRUE(between(help, "VALUE is ", " for low; ", &low)) << h.out;
	ASSERT_TRUE(between(help, " for low; ", " for high.", &high)) << h.out;
	/* ".BI gpio set ...\nDrives the pins: \fB0\fR, ... low; \fB1\fR, ... high, as" */
	const std::string page = file_text(KELO_MAN);
	std::string man_low, man_high;
	ASSERT_TRUE(between(page, "Drives the pins: ", " low; ", &man_low));
	ASSERT_TRUE(between(page, man_low + " low; ", "high, ", &man_high));
	const std::string from_help[] = { low, high }, from_man[] = { man_low, man_high };
	for (int level = 0; level <= 1; level++) {
		std::vector<std::string> words = words_of(from_help[level], "", "");
		EXPECT_EQ(words_of(from_man[level], "\\fB", "\\fR"), words)
			<< "the man page and --help name the same levels";
		ASSERT_GE(words.size(), 5u);
		for (const std::string &w : words) {
			SCOPED_TRACE(w);
			/* drive the other level first, then this one */
			program_result p = quiet_sim("gpio set 0=" + std::string(level ? "0" : "1") + "; gpio set 0=" +
						     w + "; gpio get 0");
			EXPECT_EQ(p.status, 0) << show(p);
			EXPECT_THAT(p.out, testing::EndsWith("0=" + std::to_string(level) + "\n0=" +
							     std::to_string(level) + "\n"));
		}
	}
}

/* A help row's text stands whole on its line: wrapped text is a paragraph's. */
TEST(kelo_help, help_rows_fit_their_lines)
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
			EXPECT_LE(l[i].size(), 79u + 2 * 2) << "79 columns (a waveform's ‾ is 3 bytes)";
			/* "  USAGE   HELP" followed by a line of the help column: a row cut in two */
			bool row = l[i].size() > 32 && l[i].rfind("  ", 0) == 0 &&
				   l[i].find("  ", 2) != std::string::npos && l[i].find("  ", 2) < 32;
			bool continued = i + 1 < l.size() && l[i + 1].rfind(std::string(32, ' '), 0) == 0;
			EXPECT_FALSE(row && continued) << "cut in two: '" << l[i + 1] << "'";
		}
	}
}

TEST(kelo_help, help_takes_a_topic)
{
	program_result p = quiet_sim("help gpio");
	EXPECT_EQ(p.status, 0) << show(p);
	EXPECT_THAT(p.out, AllOf(HasSubstr("gpio get [PIN...]"), HasSubstr("gpio set PIN=VALUE..."),
				 HasSubstr("PIN is a logical pin"), Not(HasSubstr("wdt")), Not(HasSubstr("bind")),
				 Not(HasSubstr("fault"))));
	p = quiet_sim("help fault; help exit");
	EXPECT_THAT(p.out, AllOf(HasSubstr("fault no_answer ADDR [SKIP]"), HasSubstr("ADDR is a 7-bit"),
				 HasSubstr("quit|exit [STATUS]"), Not(HasSubstr("gpio"))));
	p = quiet_sim("help frob");
	EXPECT_EQ(p.status, 2);
	EXPECT_EQ(p.err, "kelo: help: no help on 'frob': a command, or 'options'\nType 'help' for the commands.\n");
}


TEST(kelo_sim, quit_takes_the_exit_status)
{
	struct row {
		const char *script;
		int status;
	};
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

TEST(kelo_sim, history_all_wave_draws_every_line_set_since_the_bind)
{
	program_result p = quiet_sim("gpio set 0=1; history all wave; --json history all wave");
	EXPECT_EQ(p.status, 0) << show(p);
	std::vector<std::string> l = lines(p.out);
	ASSERT_EQ(l.size(), 8u) << show(p);
	EXPECT_EQ(l[0], "0=1");
	/* line 20 is pin 0's; the labels line up */
	EXPECT_THAT(l[1], StartsWith("line5  \u203e"));
	EXPECT_THAT(l[2], StartsWith("line6  _"));
	EXPECT_THAT(l[3], StartsWith("line7  \u203e"));
	EXPECT_THAT(l[4], StartsWith("line20 \u203e"));
	EXPECT_EQ(l[5], "       0s");
	EXPECT_EQ(l[6], "(100 ms a column, from the bind)");
	EXPECT_THAT(l[7], AllOf(HasSubstr("\"step_ms\":100,\"waves\":[{\"line\":5,\"wave\":\"\u203e\"},"),
				HasSubstr("{\"line\":20,\"wave\":\"\u203e\"}]}}"),
				HasSubstr("\"events\":[{\"t_ms\":0,\"line\":5,\"level\":1},")));
}

} // namespace
