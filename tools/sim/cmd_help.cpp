// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_help.cpp - help: kelo's board commands and options, the simulator's
 * own commands and its faults.
 */
#include <sstream>

#include "sim_session.h"

int sim_session::do_help(const std::vector<std::string> &)
{
	out_ << "Board commands (as kelo takes them; -d N or --json before one applies to it):\n";
	std::ostringstream cmds;
	cli_print_commands(cmds);
	out_ << cmds.str().substr(cmds.str().find('\n') + 1) << "\nOptions, before a board command:\n";
	std::ostringstream opts;
	cli_print_options(opts);
	out_ << opts.str().substr(opts.str().find('\n') + 1) << "\nSimulator commands:\n";
	for (std::size_t i = 0; i < command_count; i++) {
		const command &c = commands[i];
		cli_print_row(out_, c.usage,
			      c.help + (c.alias ? std::string(" (also '") + c.alias + "')" : ""));
	}
	out_ << "\nFaults:\n";
	fault_help(out_);
	return exit_ok;
}
