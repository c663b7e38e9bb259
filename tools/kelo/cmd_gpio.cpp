// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_gpio.cpp - kelo gpio get PIN... and kelo gpio set PIN=VALUE...
 *
 * As gpioget and gpioset do: every item is tried, the good ones print as
 * PIN=VALUE on one line, each refused one gets its own line on stderr.
 */
#include "cli.h"
#include "json.h"

namespace {

struct pin_value {
	unsigned pin;
	unsigned value;
};

bool parse_level(const std::string &s, unsigned *v)
{
	if (s == "high" || s == "on") {
		*v = 1;
		return true;
	}
	if (s == "low" || s == "off") {
		*v = 0;
		return true;
	}
	return cli_parse_u32(s, v);
}

/* Prints "0=1 4=0", or its JSON form with the refused items. */
void print_values(cmd_ctx &c, const char *command, const std::vector<pin_value> &done)
{
	if (c.json) {
		std::string values = "{";
		for (const pin_value &pv : done) {
			if (values.size() > 1)
				values += ",";
			values += json_quote(std::to_string(pv.pin)) + ":" + std::to_string(pv.value);
		}
		values += "}";
		c.out << json_obj()
				 .str("command", command)
				 .str("device", c.env.device_name(c.device))
				 .raw("values", values)
				 .raw("errors", json_errors(c.errors))
				 .text()
		      << "\n";
		return;
	}
	if (done.empty())
		return;
	for (std::size_t i = 0; i < done.size(); i++)
		c.out << (i ? " " : "") << done[i].pin << "=" << done[i].value;
	c.out << "\n";
}

int gpio_get(cmd_ctx &c, const std::vector<std::string> &args)
{
	std::vector<unsigned> pins;
	for (std::size_t i = 1; i < args.size(); i++) {
		unsigned pin;
		if (!cli_parse_u32(args[i], &pin))
			return c.usage("gpio get", "invalid pin '" + args[i] + "'");
		pins.push_back(pin);
	}
	if (pins.empty())
		return c.usage("gpio get", "at least one PIN is needed");
	if (!c.open_board("gpio get"))
		return exit_failed;

	std::vector<pin_value> done;
	for (unsigned pin : pins) {
		auto r = c.board.client->gpio_get(pin);
		if (r)
			done.push_back({ pin, r.value() });
		else
			c.fail(r.err());
	}
	print_values(c, "gpio get", done);
	return c.status();
}

int gpio_set(cmd_ctx &c, const std::vector<std::string> &args)
{
	std::vector<pin_value> items;
	for (std::size_t i = 1; i < args.size(); i++) {
		std::size_t eq = args[i].find('=');
		pin_value pv;
		if (eq == std::string::npos || !cli_parse_u32(args[i].substr(0, eq), &pv.pin) ||
		    !parse_level(args[i].substr(eq + 1), &pv.value))
			return c.usage("gpio set", "invalid PIN=VALUE '" + args[i] + "'");
		items.push_back(pv);
	}
	if (items.empty())
		return c.usage("gpio set", "at least one PIN=VALUE is needed");
	if (!c.open_board("gpio set"))
		return exit_failed;

	std::vector<pin_value> done;
	for (const pin_value &pv : items) {
		auto r = c.board.client->gpio_set(pv.pin, pv.value);
		if (r)
			done.push_back({ pv.pin, pv.value ? 1u : 0u });
		else
			c.fail(r.err());
	}
	print_values(c, "gpio set", done);
	return c.status();
}

} // namespace

int cmd_gpio(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty() && args[0] == "get")
		return gpio_get(c, args);
	if (!args.empty() && args[0] == "set")
		return gpio_set(c, args);
	return c.usage("gpio", "'get' or 'set' expected");
}
