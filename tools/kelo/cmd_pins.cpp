// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_pins.cpp - kelo pins: the pin table. Needs no board.
 */
#include <cstdio>

#include "cli.h"
#include "json.h"
#include "pin_table.hpp"

int cmd_pins(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty())
		return c.usage("pins", "no arguments expected");
	if (c.json) {
		std::string rows = "[";
		for (const kelo::pin_row &p : kelo::pin_table) {
			if (rows.size() > 1)
				rows += ",";
			rows += json_obj()
					.num("pin", p.pin)
					.num("line", p.line)
					.boolean("read", p.read)
					.boolean("drive", p.drive)
					.text();
		}
		c.out << json_obj().str("command", "pins").raw("pins", rows + "]").text() << "\n";
		return exit_ok;
	}
	c.out << "pin  line  read  drive\n";
	for (const kelo::pin_row &p : kelo::pin_table) {
		char row[64];
		std::snprintf(row, sizeof(row), "%-4u %-5u %-5s %s\n", p.pin, p.line,
			      p.read ? "yes" : "no", p.drive ? "yes" : "no");
		c.out << row;
	}
	return exit_ok;
}
