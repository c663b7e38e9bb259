// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_info.cpp - kelo info: the board controller's identity, read afresh.
 */
#include "cli.h"
#include "json.h"

int cmd_info(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty())
		return c.usage("info", "no arguments expected");
	if (!c.open_board("info"))
		return exit_failed;

	auto r = c.board.client->mcu_info();
	if (!r)
		c.fail(r.err());
	const mcu_info_s &i = r.value();
	if (c.json) {
		json_obj o;
		o.str("command", "info").str("device", c.env.device_name(c.device));
		if (r)
			o.num("version", i.version)
				.num("reversion", i.reversion)
				.num("board_id", i.board_id)
				.num("card_id", i.card_id);
		c.out << o.raw("errors", json_errors(c.errors)).text() << "\n";
	} else if (r) {
		c.out << "version=" << unsigned(i.version) << " reversion=" << unsigned(i.reversion)
		      << " board_id=" << unsigned(i.board_id) << " card_id=" << unsigned(i.card_id)
		      << "\n";
	}
	return c.status();
}
