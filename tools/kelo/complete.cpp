// SPDX-License-Identifier: GPL-2.0
/*
 * complete.cpp - completion words from kelo's own tables, for the bash
 * completion (kelo --complete) and the simulator's prompt alike.
 */
#include <sstream>

#include "cli.h"

namespace {

const char *const option_words[] = { "-d", "--device", "-j", "--json", "-h", "--help",
				     "-V", "--version" };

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
	std::size_t i = 0;
	while (i < typed.size() && !typed[i].empty() && typed[i][0] == '-')
		i += (typed[i] == "-d" || typed[i] == "--device") ? 2 : 1;
	if (i >= typed.size()) {
		std::vector<std::string> words(std::begin(option_words), std::end(option_words));
		for (const std::string &n : cli_command_names())
			words.push_back(n);
		if (with_sim)
			words.push_back("sim");
		return words;
	}
	if (i + 1 == typed.size())
		return cli_command_words(typed[i]);
	return form_values(typed[i], typed[i + 1], typed.size() - i - 2 + 1);
}
