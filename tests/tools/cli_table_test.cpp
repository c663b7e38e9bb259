// SPDX-License-Identifier: GPL-2.0
/*
 * kelo's command table against the catalogue of the library's commands:
 * every command of the library has a kelo command that issues it, and a
 * kelo command names only commands the catalogue has; every form of the
 * table is run by the session both worlds check (kelo_cli_cases.h).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "cli.h"
#include "kelo_cli_cases.h"
#include "kelo_commands.hpp"

namespace {

TEST(cli_table, every_library_command_has_a_kelo_command_and_no_other)
{
	std::map<std::string, std::string> issued_by;	/* catalogue name -> kelo command */
	for (std::size_t i = 0; i < cli_command_count; i++) {
		std::istringstream names(cli_commands[i].issues);
		for (std::string n; names >> n;) {
			bool known = false;
			for (const kelo::command_info &c : kelo::commands)
				known = known || n == c.name;
			EXPECT_TRUE(known) << "kelo " << cli_commands[i].name << " issues '" << n
					   << "', which the catalogue does not have";
			issued_by[n] = cli_commands[i].name;
		}
	}
	for (const kelo::command_info &c : kelo::commands)
		EXPECT_EQ(issued_by.count(c.name), 1u) << "no kelo command issues " << c.name;
}

/* The completion offers each command once, in the order help lists them, then its words and values. */
TEST(cli_table, completion_offers_the_tables_commands_and_words)
{
	std::vector<std::string> names = cli_command_names();
	EXPECT_EQ(names, (std::vector<std::string>{ "gpio", "wdt", "info", "scan", "reg114", "pins" }));
	EXPECT_EQ(cli_command_words("gpio"), (std::vector<std::string>{ "get", "set" }));
	EXPECT_EQ(cli_complete({ "-d", "1", "--json", "wdt" }, false),
		  (std::vector<std::string>{ "on", "off", "kick", "nokick" }));
	EXPECT_EQ(cli_complete({ "wdt", "on" }, false), std::vector<std::string>{});
	EXPECT_EQ(cli_complete({ "reg114", "hi" }, false),
		  (std::vector<std::string>{ "0", "1", "2", "3", "4", "5", "6", "7", "8" }));
	EXPECT_EQ(cli_complete({ "reg114", "hi", "3" }, false), std::vector<std::string>{})
		<< "one value only";
	/* pins by what they can do, less those already given */
	EXPECT_EQ(cli_complete({ "gpio", "get", "0", "4" }, false),
		  (std::vector<std::string>{ "1", "2", "3", "5", "6", "7", "11" }));
	EXPECT_EQ(cli_complete({ "gpio", "get", "-j", "0", "1", "2", "3", "5", "6", "7" }, false),
		  (std::vector<std::string>{ "4", "11" }));
	EXPECT_EQ(cli_complete({ "gpio", "set", "0=1", "010=0" }, false),
		  (std::vector<std::string>{ "1=", "2=", "3=", "4=", "5=", "6=", "7=", "8=", "9=" }));
	std::vector<std::string> levels = cli_complete({ "gpio", "set", "0=1", "4=" }, false);
	EXPECT_EQ(levels.front(), "0");
	EXPECT_EQ(levels.size(), cli_level_count);
	std::vector<std::string> first = cli_complete({ "-j" }, true);
	EXPECT_EQ(first.back(), "sim");
	EXPECT_EQ(first.front(), "-d");
}

/* A form added to the table without a case of its own in the shared session fails here. */
TEST(cli_table, every_form_is_run_by_the_shared_session)
{
	for (std::size_t i = 0; i < cli_command_count; i++) {
		const cli_command &f = cli_commands[i];
		std::istringstream in(f.words);
		std::vector<std::string> words;
		for (std::string w; in >> w;)
			words.push_back(w);
		bool run = false;
		for (const kelo_cli_case &c : kelo_cli_cases) {
			/* The case's words with kelo's options taken out, as kelo takes them. */
			std::istringstream args(c.args);
			std::vector<std::string> typed, a;
			for (std::string w; args >> w;)
				typed.push_back(w);
			cli_options o;
			std::string item;
			cli_parse_options(typed, true, &o, &a, &item);
			run = run || (!a.empty() && a[0] == f.name &&
				      (words.empty() || (a.size() > 1 && std::count(words.begin(), words.end(), a[1]))));
		}
		EXPECT_TRUE(run) << "no case of kelo_cli_cases.h runs '" << f.usage << "'";
	}
}

} // namespace
