// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_info.cpp - kelo info: the board controller's identity, read afresh.
 *
 * The library reports success whether or not the controller answered; a
 * controller that stays silent leaves the record as zeros. Four zeros are
 * no identity a controller gives, so the tool says what they likely mean.
 */
#include "cli.h"
#include "json.h"

int cmd_info(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty())
		return c.usage("no arguments expected", args[0]);
	if (!c.open_board())
		return exit_failed;

	auto r = c.board.client->mcu_info();
	if (!r) {
		c.fail(r.err());
		return c.finish("", "");
	}
	const mcu_info_s &i = r.value();
	if (!i.version && !i.reversion && !i.board_id && !i.card_id)
		c.warn("", "all zeros: the controller may not have answered (the library "
			       "does not tell)");
	std::string plain = "version=" + std::to_string(i.version) +
			    " reversion=" + std::to_string(i.reversion) +
			    " board_id=" + std::to_string(i.board_id) +
			    " card_id=" + std::to_string(i.card_id) + "\n";
	return c.finish(json_obj()
				.num("version", i.version)
				.num("reversion", i.reversion)
				.num("board_id", i.board_id)
				.num("card_id", i.card_id)
				.text(),
			plain);
}
