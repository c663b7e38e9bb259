// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_scan.cpp - kelo scan: the count of answering bus addresses and, where
 * the kernel log can be read, which ones, in i2cdetect's grid.
 *
 * The library logs "Find 0x%x dev" with the 8-bit form of each answering
 * address; the grid shows the 7-bit form, as i2cdetect does.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cli.h"
#include "json.h"
#include "scan_grid.h"

std::set<unsigned> scan_found_in_log(const std::string &log)
{
	static const std::string mark = "Find 0x";
	std::set<unsigned> found;
	for (std::size_t at = log.find(mark); at != std::string::npos;
	     at = log.find(mark, at + 1)) {
		const char *p = log.c_str() + at + mark.size();
		char *end = nullptr;
		unsigned long a = std::strtoul(p, &end, 16);
		/* " dev" ends the line: the record's end, a newline, or an escaped one. */
		bool dev = std::strncmp(end, " dev", 4) == 0 &&
			   (end[4] == '\0' || end[4] == '\n' || end[4] == '\\');
		if (end != p && a <= 0xFF && dev)
			found.insert(unsigned(a) >> 1);
	}
	return found;
}

std::string scan_grid(const std::set<unsigned> &addrs7)
{
	std::string g = "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
	char cell[8];
	for (unsigned row = 0; row < 0x80; row += 16) {
		std::snprintf(cell, sizeof(cell), "%02x:", row);
		g += cell;
		for (unsigned a = row; a < row + 16; a++) {
			if (addrs7.count(a))
				std::snprintf(cell, sizeof(cell), " %02x", a);
			else
				std::snprintf(cell, sizeof(cell), " --");
			g += cell;
		}
		g += "\n";
	}
	return g;
}

int cmd_scan(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty())
		return c.usage("no arguments expected", args[0]);
	c.board.want_log = true;	/* the answering addresses are in the kernel log */
	if (!c.open_board())
		return exit_failed;

	if (c.board.log)
		c.board.log->begin();
	auto r = c.board.client->scan();
	if (!r) {
		c.fail(r.err());
		return c.finish("", "");
	}
	json_obj o;
	o.num("count", r.value());
	std::string plain = "count=" + std::to_string(r.value()) + "\n";
	if (c.board.log) {
		std::set<unsigned> found = scan_found_in_log(c.board.log->since());
		json_array a;
		for (unsigned addr : found)
			a.add(std::to_string(addr));
		o.raw("addresses", a.text());
		plain += scan_grid(found);
	}
	return c.finish(o.text(), plain);
}
