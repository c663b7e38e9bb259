// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_info.cpp - kelo info: the board controller's identity, read afresh.
 *
 * The library reports success whether or not the controller answered; a
 * controller that stays silent leaves the record as zeros. Four zeros are
 * no identity a controller gives, so the tool says what they likely mean.
 * The board's gpio_chip and watchdog device follow, where it has them.
 */
#include <utility>

#include "cli.h"
#include "json.h"
#include "numbers.hpp"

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
			    " card_id=" + std::to_string(i.card_id);
	json_obj o;
	o.num("version", i.version)
		.num("reversion", i.reversion)
		.num("board_id", i.board_id)
		.num("card_id", i.card_id);
	board_faces f = c.env.faces(c.device);
	if (!f.gpiochip.empty()) {
		plain += " gpiochip=" + f.gpiochip;
		o.str("gpiochip", f.gpiochip);
	}
	if (!f.watchdog.empty()) {
		plain += " watchdog=" + f.watchdog;
		o.str("watchdog", f.watchdog);
	}
	/* What wdctl shows of the device, from sysfs: opening it would start it. */
	const std::pair<const char *, const std::string *> wdt[] = {
		{ "watchdog_state", &f.wdt_state },	    { "watchdog_timeout", &f.wdt_timeout },
		{ "watchdog_timeleft", &f.wdt_timeleft }, { "watchdog_nowayout", &f.wdt_nowayout },
		{ "watchdog_bootstatus", &f.wdt_bootstatus },
	};
	for (const auto &[key, value] : wdt) {
		unsigned n;
		if (value->empty())
			continue;
		plain += std::string(" ") + key + "=" + *value;
		if (std::string(key) == "watchdog_state")
			o.str(key, *value);
		else if (std::string(key) == "watchdog_nowayout")
			o.boolean(key, *value == "1");
		else if (kelo::parse_count(*value, &n))
			o.num(key, n);
	}
	return c.finish(o.text(), plain + "\n");
}
