// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_help.cpp - help [TOPIC]: kelo's board commands and options, the
 * simulator's own commands and its faults; a TOPIC (a command's name, or
 * "options") narrows it to that.
 */
#include <sstream>

#include "json.h"
#include "sim_session.h"

namespace {

struct help_section {
	const char *title;
	const char *key;	/* its member in the document */
	const char *topic;	/* the TOPIC that shows it whole; nullptr: rows by command name */
	std::vector<cli_help_row> rows;
};

/* "gpio" of "gpio get [PIN...]", "quit" of "quit|exit [STATUS]" */
std::string command_of(const cli_help_row &r)
{
	return r.usage.substr(0, r.usage.find_first_of(" |"));
}

std::string rows_json(const std::vector<cli_help_row> &rows)
{
	json_array a;
	for (const cli_help_row &r : rows)
		a.add(json_obj().str("usage", r.usage).str("help", r.help).text());
	return a.text();
}

} // namespace

int sim_session::do_help(const std::vector<std::string> &args)
{
	if (args.size() > 1)
		return usage("help", "one TOPIC expected: a command, or 'options'", args[1]);
	std::string topic = args.empty() ? "" : args[0];
	for (std::size_t i = 0; i < command_count; i++)
		if (commands[i].alias && topic == commands[i].alias)
			topic = commands[i].name;
	std::string fault_note;
	std::vector<help_section> sections = {
		{ "Board commands (as kelo takes them)", "board_commands", nullptr, {} },
		{ "Options, at any command", "options", "options", cli_option_rows(true) },
		{ "Simulator commands", "commands", nullptr, {} },
		{ "Faults", "faults", "fault", fault_rows(&fault_note) },
	};
	for (std::size_t i = 0; i < cli_command_count; i++)
		sections[0].rows.push_back({ cli_commands[i].usage, cli_commands[i].help });
	for (std::size_t i = 0; i < command_count; i++)
		sections[2].rows.push_back({ commands[i].usage, commands[i].help });

	bool values = topic.empty() || topic == "gpio";
	bool note = topic.empty() || topic == "fault";
	if (!topic.empty()) {
		/* A command's rows; "fault" brings the kinds, "options" the options. */
		bool any = false;
		for (help_section &sec : sections) {
			std::vector<cli_help_row> kept;
			for (const cli_help_row &r : sec.rows)
				if (sec.topic ? topic == sec.topic : command_of(r) == topic)
					kept.push_back(r);
			any |= !kept.empty();
			sec.rows = kept;
		}
		if (!any)
			return usage("help", "no help on '" + topic + "': a command, or 'options'", topic);
	}

	if (cmd_json_) {
		json_obj o;
		for (const help_section &s : sections)
			o.raw(s.key, rows_json(s.rows));
		show("help", cmd_board_, o.text(), "");
		return exit_ok;
	}
	std::ostringstream text;
	bool first = true;
	for (const help_section &s : sections) {
		if (s.rows.empty())
			continue;
		text << (first ? "" : "\n") << s.title << ":\n";
		first = false;
		for (const cli_help_row &r : s.rows)
			cli_print_row(text, r.usage, r.help);
		if (values && s.key == std::string("board_commands"))
			cli_print_values(text);
		if (note && s.key == std::string("faults"))
			cli_print_text(text, fault_note);
		if ((topic.empty() || topic == "watchdog") && s.key == std::string("commands"))
			cli_print_text(text, "A watchdog OPERATION is open, write TEXT, keepalive, close [V], "
					     "disable, enable, timeout [SECONDS], timeleft or bootstatus; "
					     "kelo(1) tells each.");
	}
	out_ << text.str();
	return exit_ok;
}
