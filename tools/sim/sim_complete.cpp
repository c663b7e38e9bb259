// SPDX-License-Identifier: GPL-2.0
/*
 * sim_complete.cpp - what the prompt offers for the next word: the command
 * words of kelo and of the simulator, kelo's pins by what they can do, the
 * session's boards, fault addresses, and expect's status and command.
 */
#include <set>

#include "sim_session.h"

namespace {

const char *const fault_addrs[] = { "mcu", "regs", "any" };

} // namespace

std::vector<std::string> sim_session::complete(const std::vector<std::string> &typed) const
{
	std::vector<std::string> boards;
	for (int i = 0; i < host_->count(); i++)
		boards.push_back(std::to_string(i));
	if (!typed.empty() && (typed.back() == "-d" || typed.back() == "--device"))
		return boards;

	/* The command: the first word that is no option (nor -d's argument). */
	std::size_t i = 0;
	while (i < typed.size() && typed[i].size() > 1 && typed[i][0] == '-')
		i += (typed[i] == "-d" || typed[i] == "--device") ? 2 : 1;
	std::vector<std::string> words;
	if (i >= typed.size()) {
		std::set<std::string> all;
		for (const std::string &w : cli_complete({}, false))
			all.insert(w);
		for (const std::string &w : command_words(""))
			all.insert(w);
		return std::vector<std::string>(all.begin(), all.end());
	}
	const std::string &cmd = typed[i];
	std::vector<std::string> rest(typed.begin() + std::ptrdiff_t(i) + 1, typed.end());
	for (std::size_t k = 0; k < command_count; k++) {
		const command &c = commands[k];
		if (cmd != c.name && !(c.alias && cmd == c.alias))
			continue;
		if (c.fn == &sim_session::do_expect) {
			if (rest.empty())
				return { "0", "1", "2" };
			return complete(std::vector<std::string>(rest.begin() + 1, rest.end()));
		}
		if (c.fn == &sim_session::do_bind || c.fn == &sim_session::do_unbind ||
		    c.fn == &sim_session::do_board)
			return rest.empty() ? boards : std::vector<std::string>{};
		if (c.fn == &sim_session::do_fault && rest.size() == 1 && rest[0] != "clear")
			return std::vector<std::string>(std::begin(fault_addrs), std::end(fault_addrs));
		if (c.fn == &sim_session::do_help && rest.empty()) {
			std::set<std::string> topics = { "options" };
			for (const std::string &w : cli_command_names())
				topics.insert(w);
			for (const std::string &w : command_words(""))
				topics.insert(w);
			return std::vector<std::string>(topics.begin(), topics.end());
		}
		return rest.empty() ? command_words(cmd) : std::vector<std::string>{};
	}
	/* A board command: kelo's own completion, from the command on. */
	return cli_complete(std::vector<std::string>(typed.begin() + std::ptrdiff_t(i), typed.end()),
			    false);
}
