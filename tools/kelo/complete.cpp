// SPDX-License-Identifier: GPL-2.0
/*
 * complete.cpp - completion words from kelo's own tables, for the bash
 * completion (kelo --complete) and the simulator's prompt alike. Pins come
 * from the pin table by what each can do: gpio get offers the pins that
 * can be read, gpio set those that can be driven, less those already given.
 */
#include <set>
#include <sstream>

#include "cli.h"
#include "numbers.hpp"
#include "pin_table.hpp"

namespace {

std::vector<std::string> split(const char *s)
{
	std::istringstream in(s);
	std::vector<std::string> words;
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}

/* The values after "name first ..." at position at (1: right after first). */
std::vector<std::string> form_values(const std::string &name, const std::string &first,
				     std::size_t at)
{
	for (std::size_t i = 0; i < cli_command_count; i++) {
		const cli_command &c = cli_commands[i];
		if (name != c.name)
			continue;
		for (const std::string &w : split(c.words))
			if (w == first && (at == 1 || c.values_repeat))
				return split(c.values);
	}
	return {};
}

/*
 * gpio get: the readable pins; gpio set: "N=" for the drivable ones; each
 * less the pins in given. A last word "PIN=" asks for the levels.
 */
std::vector<std::string> gpio_values(bool set, const std::vector<std::string> &given)
{
	if (set && !given.empty() && given.back().size() > 1 && given.back().back() == '=') {
		std::vector<std::string> levels;
		for (std::size_t i = 0; i < cli_level_count; i++)
			levels.push_back(cli_levels[i].name);
		return levels;
	}
	std::set<unsigned> typed;
	for (const std::string &g : given) {
		unsigned pin;
		if (kelo::parse_count(g.substr(0, g.find('=')), &pin))
			typed.insert(pin);
	}
	std::vector<std::string> pins;
	for (const kelo::pin_row &p : kelo::pin_table)
		if ((set ? p.drive : p.read) && !typed.count(p.pin))
			pins.push_back(std::to_string(p.pin) + (set ? "=" : ""));
	return pins;
}

} // namespace

std::vector<std::string> cli_command_names()
{
	std::vector<std::string> names;
	for (std::size_t i = 0; i < cli_command_count; i++)
		if (names.empty() || names.back() != cli_commands[i].name)
			names.push_back(cli_commands[i].name);
	return names;
}

std::vector<std::string> cli_command_words(const std::string &name)
{
	std::vector<std::string> words;
	for (std::size_t i = 0; i < cli_command_count; i++)
		if (name == cli_commands[i].name)
			for (const std::string &w : split(cli_commands[i].words))
				words.push_back(w);
	return words;
}

std::vector<std::string> cli_complete(const std::vector<std::string> &typed, bool with_sim)
{
	/* Options stand anywhere; the words are what is left. */
	cli_options o;
	std::vector<std::string> w;
	std::string item;
	cli_parse_options(typed, true, &o, &w, &item);
	if (w.empty()) {
		std::vector<std::string> words = cli_option_words();
		for (const std::string &n : cli_command_names())
			words.push_back(n);
		if (with_sim)
			words.push_back("sim");
		return words;
	}
	if (w.size() == 1)
		return cli_command_words(w[0]);
	if (w[0] == "gpio" && (w[1] == "get" || w[1] == "set"))
		return gpio_values(w[1] == "set", std::vector<std::string>(w.begin() + 2, w.end()));
	return form_values(w[0], w[1], w.size() - 1);
}
