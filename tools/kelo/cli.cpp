// SPDX-License-Identifier: GPL-2.0
/*
 * cli.cpp - options, help and command dispatch of kelo, for the
 * device-node tool and the simulator alike.
 */
#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <sstream>

#include "cli.h"
#include "json.h"

const char *const kelo_version = KELO_VERSION;

/* gpio appears twice, one row per form; the first row of a name dispatches. */
const cli_command cli_commands[] = {
	{ "gpio", cmd_gpio, "gpio get [PIN...]", "read logical pins (0-11; none: every readable pin)",
	  "get", "0 1 2 3 4 5 6 7 8 9 10 11", true, "gpio" },
	/* PIN=VALUE words are the bash completion's own to build. */
	{ "gpio", cmd_gpio, "gpio set PIN=VALUE...", "drive logical pins: 0 or low, 1 or high", "set",
	  "", false, "gpio" },
	{ "wdt", cmd_wdt, "wdt on|off|kick|nokick|MODE",
	  "send watchdog mode 1, 2, 98, 99 or a raw number", "on off kick nokick", "", false, "wdt" },
	{ "info", cmd_info, "info", "read the board controller's identity", "", "", false, "mcu_info" },
	{ "scan", cmd_scan, "scan", "probe the board's I2C bus", "", "", false, "i2c_scan" },
	{ "reg114", cmd_reg114, "reg114 lo|hi VALUE",
	  "send bits 0-3 or 16-19 of register 0x114 (0-8)", "lo hi", "0 1 2 3 4 5 6 7 8", false,
	  "reg114_lo reg114_hi" },
	{ "pins", cmd_pins, "pins", "the pin table: logical pin, bridge line, read/drive", "", "",
	  false, "" },
};
const std::size_t cli_command_count = sizeof(cli_commands) / sizeof(cli_commands[0]);

namespace {

const option long_options[] = {
	{ "device", required_argument, nullptr, 'd' },
	{ "json", no_argument, nullptr, 'j' },
	{ "help", no_argument, nullptr, 'h' },
	{ "version", no_argument, nullptr, 'V' },
	{ nullptr, 0, nullptr, 0 },
};

const char *const usage_hint = "Try 'kelo --help' for more information.\n";

/*
 * --json among the options, looked for before they are parsed, so that a
 * usage error among them is reported in JSON too.
 */
bool wants_json(const std::vector<std::string> &args)
{
	for (std::size_t i = 0; i < args.size(); i++) {
		const std::string &a = args[i];
		if (a == "-j" || a == "--json")
			return true;
		if (a == "-d" || a == "--device")
			i++;
		else if (a.empty() || a[0] != '-' || a == "--")
			return false;
	}
	return false;
}

} // namespace

void cli_print_row(std::ostream &out, const std::string &usage, const std::string &help)
{
	constexpr std::size_t help_col = 32, width = 79;
	std::string line = "  " + usage;
	if (line.size() + 2 > help_col) {
		out << line << "\n";
		line.clear();
	}
	line.resize(help_col, ' ');
	std::istringstream words(help);
	bool first = true;
	for (std::string w; words >> w; first = false) {
		if (!first && line.size() + 1 + w.size() > width) {
			out << line << "\n";
			line = std::string(help_col, ' ');
			first = true;
		}
		line += (first ? "" : " ") + w;
	}
	out << line << "\n";
}

void cli_print_commands(std::ostream &out)
{
	out << "Commands:\n";
	for (const cli_command &r : cli_commands)
		cli_print_row(out, r.usage, r.help);
}

void cli_print_options(std::ostream &out)
{
	out << "Options:\n"
	       "  -d, --device DEVICE           the board's device node, or its number N for\n"
	       "                                /dev/keloN (default /dev/kelo0)\n"
	       "  -j, --json                    one JSON document per command on stdout\n"
	       "  -h, --help                    this help\n"
	       "  -V, --version                 the version\n";
}

void cli_print_help(std::ostream &out, bool with_sim)
{
	out << "Usage: kelo [OPTIONS] COMMAND [ARGS...]\n";
	if (with_sim)
		out << "       kelo sim [SIM OPTIONS]   (see kelo sim --help)\n";
	out << "\nBoard commands for TAVO kelo-z7-r10 capture boards.\n\n";
	cli_print_commands(out);
	out << "\n";
	cli_print_options(out);
	out << "\nPins, boards and counts are decimal; modes and register values decimal or\n"
	       "0x-hex. Exit status: 0 success, 1 the board refused or failed, 2 usage error.\n";
}

bool cmd_ctx::open_board()
{
	if (opened)
		return true;
	int e = env.open(device, &board);
	if (e) {
		std::string what = std::string("cannot open the board: ") + std::strerror(e);
		err << "kelo: " << device_name() << ": " << command << ": " << what << "\n";
		if (json)
			out << json_failure(device_name(), command, json_error(e, what, false)) << "\n";
		errors.push_back(kelo::error{ command, "", e, what });
		return false;
	}
	opened = true;
	return true;
}

void cmd_ctx::fail(const kelo::error &e)
{
	errors.push_back(e);
	err << "kelo: " << device_name() << ": " << e.what() << ": " << e.why() << "\n";
}

void cmd_ctx::warn(const std::string &what, const std::string &text)
{
	err << "kelo: " << device_name() << ": " << what << ": warning: " << text << "\n";
}

int cmd_ctx::usage(const std::string &what)
{
	err << "kelo: " << (command.empty() ? "" : command + ": ") << what << "\n" << usage_hint;
	if (json)
		out << json_failure(device_name(), command, json_error(EINVAL, what, true)) << "\n";
	return exit_usage;
}

void cmd_ctx::emit(const std::string &result_json, const std::string &plain)
{
	if (json)
		out << json_result(device_name(), command, result_json) << "\n";
	else
		out << plain;
}

int cmd_ctx::finish(const std::string &result_json, const std::string &plain)
{
	if (errors.empty()) {
		emit(result_json, plain);
		return exit_ok;
	}
	if (json)
		out << json_failure(device_name(), command, json_error(errors.front())) << "\n";
	return exit_failed;
}

int cli_main(const std::vector<std::string> &args, cli_env &env, std::ostream &out,
	     std::ostream &err)
{
	std::vector<std::string> store;
	store.push_back("kelo");
	store.insert(store.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &s : store)
		argv.push_back(s.data());
	argv.push_back(nullptr);
	int argc = int(store.size());

	cmd_ctx c(env, env.default_device(), wants_json(args), out, err);
	optind = 0;	/* glibc: start afresh, as the simulator parses many lines */
	opterr = 0;
	int opt;
	while ((opt = getopt_long(argc, argv.data(), "+:d:jhV", long_options, nullptr)) != -1) {
		switch (opt) {
		case 'd':
			c.device = optarg;
			break;
		case 'j':
			c.json = true;
			break;
		case 'h':
			cli_print_help(out, false);
			return exit_ok;
		case 'V':
			out << "kelo " << kelo_version << "\n";
			return exit_ok;
		case ':':
			return c.usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
		default:
			return c.usage(std::string("unknown option '") + argv[optind - 1] + "'");
		}
	}
	if (optind >= argc)
		return c.usage("a command is needed");

	std::string name = argv[optind];
	std::vector<std::string> rest(store.begin() + optind + 1, store.end());
	c.command = name;
	const cli_command *found = nullptr;
	for (const cli_command &r : cli_commands)
		if (name == r.name && !found)
			found = &r;
	if (!found)
		return c.usage("unknown command");
	/* "kelo gpio --help": the forms of that command. */
	for (const std::string &a : rest) {
		if (a == "-h" || a == "--help") {
			out << "Usage:\n";
			for (const cli_command &r : cli_commands)
				if (name == r.name)
					cli_print_row(out, "kelo " + std::string(r.usage), r.help);
			return exit_ok;
		}
	}
	return found->fn(c, rest);
}
