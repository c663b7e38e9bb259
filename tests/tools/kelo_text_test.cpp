// SPDX-License-Identifier: GPL-2.0
/*
 * Text in and out of the simulator and kelo: the script grammar, JSON that
 * is valid UTF-8 whatever bytes come in, control characters written
 * visibly to a terminal, the locale's characters at the prompt and in the
 * waveform.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(kelo_text, scripts_quote_comment_and_continue_lines_as_the_man_page_says)
{
	struct row {
		const char *script;
		const char *out;
	};
	const row rows[] = {
		{ "echo \"a;b\"; echo 'x # y'", "a;b\nx # y\n" },
		{ "echo a#b # a comment; echo not-run", "a#b\n" },
		{ "echo \"say \\\"hi\\\" \\\\o/\"", "say \"hi\" \\o/\n" },
		{ "echo a\\;b 'it''s' \"\"", "a;b its \n" },
		{ "echo one \\\ntwo", "one two\n" },	/* a trailing backslash joins the lines */
		{ "\xef\xbb\xbf" "echo bom", "bom\n" },	/* a byte-order mark is no command */
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.script);
		program_result p = run_program({ KELO_SIM_BIN, "-q", "-f", "-" }, r.script);
		EXPECT_EQ(p.status, 0) << show(p);
		EXPECT_EQ(p.out, r.out) << show(p);
	}
	program_result q = run_program({ KELO_SIM_BIN, "-q", "-f", "-" }, "echo \"open\necho next\n");
	EXPECT_EQ(q.status, 2) << show(q);
	EXPECT_EQ(q.out, "next\n") << show(q);
	EXPECT_THAT(q.err, HasSubstr("kelo-sim: unterminated \" quote\n")) << show(q);
}

/* Python's strict decoder, or any: iconv refuses what is not UTF-8. */
bool valid_utf8(const std::string &text)
{
	return run_program({ "iconv", "-f", "UTF-8", "-t", "UTF-8" }, text).status == 0;
}

TEST(kelo_text, json_is_valid_utf8_whatever_bytes_come_in)
{
	const std::vector<std::string> runs[] = {
		{ KELO_SIM_BIN, "-q", "--json", "--run", "echo h\xffllo \xc3\xa9; echo \xed\xa0\x80; echo \xc3" },
		{ KELO_BIN, "--json", "-d", "/dev/\xfe\xff", "info" },
		{ KELO_BIN, "--json", "fr\xc0\xafob" },	/* an overlong '/' */
	};
	for (const std::vector<std::string> &argv : runs) {
		SCOPED_TRACE(argv.back());
		program_result p = run_program(argv);
		ASSERT_FALSE(p.out.empty()) << show(p);
		EXPECT_TRUE(valid_utf8(p.out)) << show(p);
		EXPECT_THAT(p.out, HasSubstr("\\ufffd")) << show(p);
	}
	program_result e = run_program({ KELO_SIM_BIN, "-q", "--json", "--run", "echo h\xffllo \xc3\xa9" });
	EXPECT_EQ(e.out, "{\"device\":\"sim:kelo0\",\"command\":\"echo\",\"result\":{\"text\":\"h\\ufffdllo \xc3\xa9\"}}\n");
}

TEST(kelo_text, a_board_commands_help_under_json_is_a_document)
{
	for (const char *script : { "--json gpio --help", "wdt --help --json", "--json info -h" }) {
		SCOPED_TRACE(script);
		program_result p = quiet_sim(script);
		EXPECT_EQ(p.status, 0) << show(p);
		EXPECT_THAT(p.out, testing::MatchesRegex("\\{\"device\":\"sim:kelo0\",\"command\":\"help\",\"result\":"
							 "\\{\"board_commands\":\\[\\{\"usage\":\".*\\}\\}\n"))
			<< show(p);
	}
}

/* A terminal gets escape sequences from a script or argv as text, a pipe as they are. */
TEST(kelo_text, control_characters_reach_a_terminal_visibly)
{
	const std::string script = "echo \"\x1b]0;title\x07 \x1b[2J \xc2\x9b" "done\"";
	/* script(1) runs it on a pseudo-terminal */
	program_result t = run_program({ "script", "-qec", shell_words({ KELO_SIM_BIN, "-q", "--run", script }),
					 "/dev/null" });
	EXPECT_EQ(t.status, 0) << show(t);
	EXPECT_THAT(t.out, AllOf(HasSubstr("\\x1b]0;title\\x07 \\x1b[2J \\x9bdone"), Not(HasSubstr("\x1b"))))
		<< show(t);
	program_result a = run_program({ "script", "-qec", shell_words({ KELO_BIN, "gpio", "get", "\x1b[2J" }),
					 "/dev/null" });
	EXPECT_THAT(a.out, AllOf(HasSubstr("invalid pin '\\x1b[2J'"), Not(HasSubstr("\x1b")))) << show(a);
	program_result p = quiet_sim(script);
	EXPECT_EQ(p.out, "\x1b]0;title\x07 \x1b[2J \xc2\x9b" "done\n") << show(p);
}

TEST(kelo_text, the_waveform_falls_back_to_ascii_where_the_locale_cannot_show_its_line)
{
	program_result u = run_program({ "/usr/bin/env", "LC_ALL=C.UTF-8", KELO_SIM_BIN, "-q", "--run", "history wave" });
	EXPECT_THAT(u.out, testing::StartsWith("line7 \u203e")) << show(u);
	program_result c = run_program({ "/usr/bin/env", "LC_ALL=C", KELO_SIM_BIN, "-q", "--run", "history wave; --json history wave" });
	EXPECT_THAT(c.out, AllOf(testing::StartsWith("line7 -"), Not(HasSubstr("\u203e\n")),
				 HasSubstr("\"wave\":\"\u203e")))	/* JSON is UTF-8 whatever the locale */
		<< show(c);
}

} // namespace
