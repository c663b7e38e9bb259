// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_reg114.cpp - kelo reg114 lo|hi VALUE: one 4-bit field of register 0x114.
 *
 * The library reads the register, changes the field and writes it back.
 * It refuses (EIO) when the read fails, but a write that the register
 * block does not take still returns success: the tool says what it sent.
 */
#include "cli.h"
#include "json.h"
#include "numbers.hpp"

int cmd_reg114(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (args.size() != 2 || (args[0] != "lo" && args[0] != "hi"))
		return c.usage("'lo VALUE' or 'hi VALUE' expected",
			       args.empty() || args[0] == "lo" || args[0] == "hi" ? "" : args[0]);
	c.command = "reg114 " + args[0];
	unsigned value;
	if (!kelo::parse_raw(args[1], &value))
		return c.usage("invalid value '" + args[1] + "'", args[1]);
	if (!c.open_board())
		return exit_failed;

	bool lo = args[0] == "lo";
	auto r = c.board.client->reg114_set(lo ? kelo::field::lo : kelo::field::hi, value);
	if (!r) {
		kelo::error e = r.err();
		e.argument = args[1];
		c.fail(e);
	}
	return c.finish(json_obj().str("field", args[0]).num("value_sent", value).text(),
			std::string(lo ? "reg114_lo" : "reg114_hi") + "_sent=" +
				std::to_string(value) + "\n");
}
