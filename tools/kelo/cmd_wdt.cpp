// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_wdt.cpp - kelo wdt on|off|kick|nokick|MODE.
 */
#include "cli.h"
#include "json.h"

int cmd_wdt(cmd_ctx &c, const std::vector<std::string> &args)
{
	unsigned mode;
	if (args.size() != 1)
		return c.usage("wdt", "one MODE expected: on, off, kick, nokick or a number");
	if (!kelo::wdt_mode_parse(args[0], &mode))
		return c.usage("wdt", "invalid mode '" + args[0] + "'");
	if (!c.open_board("wdt"))
		return exit_failed;

	auto r = c.board.client->wdt_set_mode(mode);
	if (!r) {
		c.fail(r.err());
	} else if (!kelo::wdt_mode_name(mode)) {
		/* The library takes the command and ignores the mode. */
		c.err << "kelo: " << c.env.device_name(c.device) << ": wdt " << mode
		      << ": warning: not a watchdog mode (1, 2, 98, 99); the library ignores it\n";
	}
	const char *name = kelo::wdt_mode_name(mode);
	if (c.json) {
		json_obj o;
		o.str("command", "wdt").str("device", c.env.device_name(c.device)).num("mode", mode);
		if (name)
			o.str("name", name);
		c.out << o.boolean("known", name != nullptr).raw("errors", json_errors(c.errors)).text()
		      << "\n";
	} else if (r) {
		c.out << "wdt=" << (name ? name : std::to_string(mode)) << "\n";
	}
	return c.status();
}
