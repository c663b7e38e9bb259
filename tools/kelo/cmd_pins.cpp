// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_pins.cpp - kelo pins: the pin table. Needs no board.
 */
#include <cstdio>

#include "cli.h"
#include "json.h"
#include "pin_table.hpp"

// Prints kelo::pin_table, building the JSON rows and the plain text in one pass for emit to choose
// from; it opens no board, so only a stray argument makes it fail.
int cmd_pins(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty())
		return c.usage("no arguments expected", args[0]);
	json_array rows;
	std::string plain = "pin  line  read  drive\n";
	for (const kelo::pin_row &p : kelo::pin_table) {
		bool kick = p.line == kelo::kick_line;
		rows.add(json_obj()
				 .num("pin", p.pin)
				 .num("line", p.line)
				 .boolean("read", p.read)
				 .boolean("drive", p.drive)
				 .boolean("kick_line", kick)
				 .text());
		char row[80];
		// Widths 4, 5 and 5 plus a blank each match the header's columns of 5, 6 and 6.
		std::snprintf(row, sizeof(row), "%-4u %-5u %-5s %s%s\n", p.pin, p.line,
			      p.read ? "yes" : "no", p.drive ? "yes" : "no",
			      kick ? "   watchdog kick line" : "");
		plain += row;
	}
	c.emit(json_obj().raw("pins", rows.text()).text(), plain);
	return exit_ok;
}
