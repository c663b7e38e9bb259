// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_wdt.cpp - kelo wdt on|off|kick|nokick|MODE.
 *
 * Every mode the library takes returns success: kick and nokick change
 * the library's own kicking, on and off also send the controller a frame
 * that the controller never acknowledges. So the tool says what it sent.
 */
#include "cli.h"
#include "json.h"

int cmd_wdt(cmd_ctx &c, const std::vector<std::string> &args)
{
	unsigned mode;
	if (args.size() != 1)
		return c.usage("one MODE expected: on, off, kick, nokick or a number");
	if (!kelo::wdt_mode_parse(args[0], &mode))
		return c.usage("invalid mode '" + args[0] + "'", args[0]);
	if (!c.open_board())
		return exit_failed;

	const char *name = kelo::wdt_mode_name(mode);
	auto r = c.board.client->wdt_set_mode(mode);
	if (!r) {
		kelo::error e = r.err();
		e.argument = args[0];
		c.fail(e);
	} else if (!name) {
		c.warn(args[0],
		       "not a watchdog mode (1, 2, 98, 99); the library ignores it");
	}
	json_obj o;
	o.num("mode_sent", mode).str("name", name ? name : "");
	return c.finish(o.text(), "wdt_sent=" + (name ? std::string(name) : std::to_string(mode)) +
					  "\n");
}
