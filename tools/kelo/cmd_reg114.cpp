// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_reg114.cpp - kelo reg114 lo|hi VALUE: one 4-bit field of register 0x114.
 */
#include "cli.h"
#include "json.h"

int cmd_reg114(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (args.size() != 2 || (args[0] != "lo" && args[0] != "hi"))
		return c.usage("reg114", "'lo VALUE' or 'hi VALUE' expected");
	unsigned value;
	if (!cli_parse_u32(args[1], &value))
		return c.usage("reg114", "invalid value '" + args[1] + "'");
	if (!c.open_board("reg114"))
		return exit_failed;

	bool lo = args[0] == "lo";
	auto r = c.board.client->reg114_set(lo ? kelo::field::lo : kelo::field::hi, value);
	if (!r)
		c.fail(r.err());
	std::string name = lo ? "reg114_lo" : "reg114_hi";
	if (c.json)
		c.out << json_obj()
				 .str("command", "reg114 " + args[0])
				 .str("device", c.env.device_name(c.device))
				 .num(name, value)
				 .boolean("set", bool(r))
				 .raw("errors", json_errors(c.errors))
				 .text()
		      << "\n";
	else if (r)
		c.out << name << "=" << value << "\n";
	return c.status();
}
