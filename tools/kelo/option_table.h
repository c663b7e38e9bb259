// SPDX-License-Identifier: GPL-2.0
/*
 * option_table.h - a program's options as rows (a letter, a long name and
 * the argument's name, or nullptr for none), from which getopt_long's
 * table and letters and the --help forms are made, so that they never
 * disagree. kelo's rows are in cli.cpp, kelo sim's in sim_main.cpp.
 */
#ifndef KELO_OPTION_TABLE_H
#define KELO_OPTION_TABLE_H

#include <getopt.h>

#include <string>
#include <vector>

/* getopt_long's table, ending in its zero row. */
template <class Rows> std::vector<option> getopt_table(const Rows &rows)
{
	std::vector<option> table;
	for (const auto &r : rows)
		table.push_back({ r.name, r.arg ? required_argument : no_argument, nullptr, r.letter });
	table.push_back({ nullptr, 0, nullptr, 0 });
	return table;
}

/* getopt_long's letters after prefix ("+" to stop at the first word, ':' to tell missing arguments). */
template <class Rows> std::string getopt_letters(const Rows &rows, const char *prefix)
{
	std::string letters = prefix;
	for (const auto &r : rows)
		letters += std::string(1, r.letter) + (r.arg ? ":" : "");
	return letters;
}

/* "-d, --device DEVICE", as --help shows a row. */
template <class Row> std::string option_form(const Row &r)
{
	return std::string("-") + r.letter + ", --" + r.name + (r.arg ? std::string(" ") + r.arg : "");
}

#endif /* KELO_OPTION_TABLE_H */
