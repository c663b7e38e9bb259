// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_gpio.cpp - kelo gpio get [PIN...] and kelo gpio set PIN=VALUE...
 *
 * As gpioget and gpioset do: every item is tried, the good ones print as
 * PIN=VALUE on one line, each refused one gets its own line on stderr.
 */
#include <cerrno>

#include "cli.h"
#include "json.h"
#include "numbers.hpp"
#include "pin_table.hpp"

namespace {

/* A pin the board does not have: a usage error, as any other bad argument. */
std::string pin_range(const std::string &typed)
{
	return "no pin '" + typed + "' (pins 0-" + std::to_string(KELO_PIO_COUNT - 1) + ")";
}

struct pin_item {
	std::string typed;	/* the pin as the user wrote it, for messages */
	unsigned pin;
	unsigned value;
	bool ok = false;
	kelo::error error;
};

/* Prints "0=1 4=0" of the good items, or the document of them all. */
int print_items(cmd_ctx &c, const std::vector<pin_item> &items)
{
	if (c.json) {
		json_array pins;
		for (const pin_item &it : items) {
			json_obj o;
			o.num("pin", it.pin);
			if (it.ok)
				o.num("value", it.value);
			else
				o.raw("error", json_error(it.error));
			pins.add(o.text());
		}
		c.emit(json_obj().raw("pins", pins.text()).text(), "");
		return c.status();
	}
	std::string line;
	for (const pin_item &it : items)
		if (it.ok)
			line += (line.empty() ? "" : " ") + std::to_string(it.pin) + "=" +
				std::to_string(it.value);
	if (!line.empty())
		c.out << line << "\n";
	return c.status();
}

/*
 * The item's error names the pin as it was typed. Returns false when the
 * error is the device's, not the pin's: no other pin would fare better.
 */
bool item_failed(cmd_ctx &c, pin_item &it, kelo::error e, const std::string &typed_item)
{
	e.argument = typed_item;
	it.error = e;
	c.fail(e);
	return e.errnum == EFAULT || e.errnum == EINTR;
}

/* A device that takes no pin command: one error for the whole command. */
int device_failed(cmd_ctx &c)
{
	c.emit_failure(json_error(c.errors.back()));
	return exit_failed;
}

int gpio_get(cmd_ctx &c, const std::vector<std::string> &args)
{
	std::vector<pin_item> items;
	for (std::size_t i = 1; i < args.size(); i++) {
		pin_item it;
		it.typed = args[i];
		if (!kelo::parse_count(args[i], &it.pin))
			return c.usage("invalid pin '" + args[i] + "'", args[i]);
		if (!kelo::pin_exists(it.pin))
			return c.usage(pin_range(args[i]), args[i]);
		items.push_back(it);
	}
	if (items.empty()) {
		for (const kelo::pin_row &p : kelo::pin_table) {
			if (!p.read)
				continue;
			pin_item it;
			it.typed = std::to_string(p.pin);
			it.pin = p.pin;
			items.push_back(it);
		}
	}
	if (!c.open_board())
		return exit_failed;

	for (pin_item &it : items) {
		auto r = c.board.client->gpio_get(it.pin);
		it.ok = bool(r);
		if (r)
			it.value = r.value();
		else if (!item_failed(c, it, r.err(), it.typed))
			return device_failed(c);
	}
	return print_items(c, items);
}

int gpio_set(cmd_ctx &c, const std::vector<std::string> &args)
{
	std::vector<pin_item> items;
	for (std::size_t i = 1; i < args.size(); i++) {
		std::size_t eq = args[i].find('=');
		pin_item it;
		it.typed = args[i];
		if (eq == std::string::npos || !kelo::parse_count(args[i].substr(0, eq), &it.pin) ||
		    !cli_parse_level(args[i].substr(eq + 1), &it.value))
			return c.usage("invalid PIN=VALUE '" + args[i] + "'", args[i]);
		if (!kelo::pin_exists(it.pin))
			return c.usage(pin_range(args[i].substr(0, eq)), args[i]);
		for (const pin_item &before : items)
			if (before.pin == it.pin)
				return c.usage("pin " + std::to_string(it.pin) + " given twice ('" +
						       before.typed + "', '" + args[i] + "')",
					       args[i]);
		items.push_back(it);
	}
	if (items.empty())
		return c.usage("at least one PIN=VALUE is needed");
	if (!c.open_board())
		return exit_failed;

	for (pin_item &it : items) {
		if (it.pin == kelo::kick_pin) {
			kick_state k = c.env.kicking(c.device);
			if (k == kick_state::on)
				c.warn(it.typed,
				       "pin 10 is the watchdog kick line and kicking is on: the tick "
				       "drives it too, and this change takes the place of a kick edge");
			else if (k == kick_state::device)
				c.warn(it.typed,
				       "pin 10 is the watchdog kick line and the watchdog device kicks it: "
				       "this change takes the place of a kick edge");
			else if (k == kick_state::unknown)
				c.warn(it.typed,
				       "pin 10 is the watchdog kick line: while kicking is on, the tick "
				       "drives it too, and this change takes the place of a kick edge");
		}
		auto r = c.board.client->gpio_set(it.pin, it.value);
		it.ok = bool(r);
		if (!r && !item_failed(c, it, r.err(), it.typed))
			return device_failed(c);
	}
	return print_items(c, items);
}

} // namespace

int cmd_gpio(cmd_ctx &c, const std::vector<std::string> &args)
{
	if (!args.empty() && args[0] == "get") {
		c.command = "gpio get";
		return gpio_get(c, args);
	}
	if (!args.empty() && args[0] == "set") {
		c.command = "gpio set";
		return gpio_set(c, args);
	}
	return c.usage("'get' or 'set' expected", args.empty() ? "" : args[0]);
}
