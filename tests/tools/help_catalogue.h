// SPDX-License-Identifier: GPL-2.0
/*
 * help_catalogue.h - the tool's tables as the simulator's help document
 * gives them (kelo's board commands, the simulator's commands, the fault
 * kinds), so that the end-to-end suites check the man page, the schema and
 * the expected strings against the tables rather than against a copy.
 */
#ifndef KELO_HELP_CATALOGUE_H
#define KELO_HELP_CATALOGUE_H

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e.h"
#include "json_schema.h"

struct help_catalogue {
	struct row {
		std::string usage, help;
	};
	std::vector<row> board_commands, commands, faults;

	/* The first word of each row, once each, in order: "gpio", "wdt", ... */
	static std::vector<std::string> names(const std::vector<row> &rows)
	{
		std::vector<std::string> v;
		for (const row &r : rows) {
			std::string n = r.usage.substr(0, r.usage.find_first_of(" |"));
			if (v.empty() || v.back() != n)
				v.push_back(n);
		}
		return v;
	}

	/* A simulator command's other spelling: "exit" of "quit|exit [STATUS]"; "" for none. */
	static std::string alias(const row &r)
	{
		std::string first = r.usage.substr(0, r.usage.find(' '));
		std::size_t bar = first.find('|');
		return bar == std::string::npos ? "" : first.substr(bar + 1);
	}

	/*
	 * The command a document of a board command names: "gpio get" of
	 * "gpio get [PIN...]", "reg114 lo" and "reg114 hi" of "reg114 lo|hi
	 * VALUE", "wdt" of "wdt on|off|kick|nokick|MODE" (a word in capitals
	 * among them makes them values, not forms).
	 */
	static std::vector<std::string> document_commands(const row &r)
	{
		std::istringstream in(r.usage);
		std::string name, second;
		in >> name >> second;
		std::vector<std::string> forms, alternatives;
		std::istringstream alts(second);
		for (std::string a; std::getline(alts, a, '|');)
			alternatives.push_back(a);
		if (alternatives.empty())
			return { name };
		for (const std::string &a : alternatives)
			if (a.empty() || a.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
				return { name };
		for (const std::string &a : alternatives)
			forms.push_back(name + " " + a);
		return forms;
	}

	/* The fault kinds' names: "no_answer" of "fault no_answer ADDR [SKIP]", with "clear". */
	std::vector<std::string> fault_names() const
	{
		std::vector<std::string> v;
		for (const row &r : faults) {
			std::istringstream in(r.usage);
			std::string fault, name;
			in >> fault >> name;
			v.push_back(name);
		}
		return v;
	}

	/* A fault kind's other spelling, from "(also 'noanswer')"; "" for none. */
	static std::string fault_alias(const row &r)
	{
		std::size_t at = r.help.find("(also '");
		if (at == std::string::npos)
			return "";
		at += 7;
		return r.help.substr(at, r.help.find('\'', at) - at);
	}
};

/* The tables, from kelo sim --json --run help. */
inline help_catalogue read_help_catalogue()
{
	help_catalogue cat;
	program_result p = quiet_sim("help", { "--json" });
	json_value v;
	std::string error;
	EXPECT_TRUE(json_parse(p.out, &v, &error)) << error << "\n" << show(p);
	const json_value *result = v.member("result");
	if (!result)
		return cat;
	auto rows = [&](const char *key, std::vector<help_catalogue::row> *out) {
		const json_value *a = result->member(key);
		if (!a)
			return;
		for (const json_value &r : a->items)
			out->push_back({ r.member("usage")->text, r.member("help")->text });
	};
	rows("board_commands", &cat.board_commands);
	rows("commands", &cat.commands);
	rows("faults", &cat.faults);
	EXPECT_FALSE(cat.board_commands.empty() || cat.commands.empty() || cat.faults.empty()) << show(p);
	return cat;
}

#endif /* KELO_HELP_CATALOGUE_H */
