// SPDX-License-Identifier: GPL-2.0
/*
 * cli.cpp - options and command dispatch of kelo, for the device-node tool
 * and the simulator alike.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

#include "cli.h"

namespace {

typedef int (*cmd_fn)(cmd_ctx &c, const std::vector<std::string> &args);

struct cmd_row {
	const char *name;
	cmd_fn fn;
	const char *usage;
	const char *help;
};

constexpr cmd_row cmd_tbl[] = {
	{ "gpio", cmd_gpio, "gpio get PIN...", "read logical pins (0-11)" },
	{ "gpio", cmd_gpio, "gpio set PIN=VALUE...", "drive logical pins: 0 low, 1 high" },
	{ "wdt", cmd_wdt, "wdt on|off|kick|nokick|MODE", "watchdog mode 1, 2, 98, 99 or a raw number" },
	{ "info", cmd_info, "info", "read the board controller's identity" },
	{ "scan", cmd_scan, "scan", "probe the board's I2C bus" },
	{ "reg114", cmd_reg114, "reg114 lo|hi VALUE", "set bits 0-3 or 16-19 of register 0x114 (0-8)" },
	{ "pins", cmd_pins, "pins", "the pin table: logical pin, bridge line, read/drive" },
};

const option long_options[] = {
	{ "device", required_argument, nullptr, 'd' },
	{ "json", no_argument, nullptr, 'j' },
	{ "help", no_argument, nullptr, 'h' },
	{ nullptr, 0, nullptr, 0 },
};

} // namespace

bool cli_parse_u32(const std::string &s, unsigned *v)
{
	if (s.empty() || s[0] < '0' || s[0] > '9')
		return false;
	char *end = nullptr;
	errno = 0;
	unsigned long long n = std::strtoull(s.c_str(), &end, 0);
	if (errno || *end || n > 0xFFFFFFFFull)
		return false;
	*v = unsigned(n);
	return true;
}

bool cmd_ctx::open_board(const std::string &command)
{
	if (opened)
		return true;
	std::string why;
	if (!env.open(device, &board, &why)) {
		err << "kelo: " << env.device_name(device) << ": " << command
		    << ": cannot open the board: " << why << "\n";
		return false;
	}
	opened = true;
	return true;
}

void cmd_ctx::fail(const kelo::error &e)
{
	errors.push_back(e);
	err << "kelo: " << env.device_name(device) << ": " << e.what() << ": " << e.why()
	    << "\n";
}

int cmd_ctx::usage(const std::string &command, const std::string &what)
{
	err << "kelo: " << command << ": " << what << "\n"
	    << "Try 'kelo --help' for more information.\n";
	return exit_usage;
}

void cli_print_commands(std::ostream &out)
{
	out << "Commands:\n";
	for (const cmd_row &r : cmd_tbl) {
		std::string u = r.usage;
		out << "  " << u << std::string(u.size() < 30 ? 30 - u.size() : 1, ' ') << r.help
		    << "\n";
	}
	out << "\nOptions:\n"
	       "  -d, --device DEVICE           the board's device node, or its number N for\n"
	       "                                /dev/keloN (default /dev/kelo0)\n"
	       "  -j, --json                    one JSON object per command on stdout\n"
	       "  -h, --help                    this help\n";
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

	std::string device = env.default_device();
	bool json = false;
	optind = 0;	/* glibc: start afresh, as the simulator parses many lines */
	opterr = 0;
	int opt;
	while ((opt = getopt_long(argc, argv.data(), "+:d:jh", long_options, nullptr)) != -1) {
		switch (opt) {
		case 'd':
			device = optarg;
			break;
		case 'j':
			json = true;
			break;
		case 'h':
			out << "Usage: kelo [OPTIONS] COMMAND [ARGS...]\n\n";
			cli_print_commands(out);
			return exit_ok;
		case ':':
			err << "kelo: option '" << argv[optind - 1] << "' needs an argument\n"
			    << "Try 'kelo --help' for more information.\n";
			return exit_usage;
		default:
			err << "kelo: unknown option '" << argv[optind - 1] << "'\n"
			    << "Try 'kelo --help' for more information.\n";
			return exit_usage;
		}
	}
	if (optind >= argc) {
		err << "kelo: a command is needed\nTry 'kelo --help' for more information.\n";
		return exit_usage;
	}

	std::string name = argv[optind];
	std::vector<std::string> rest(store.begin() + optind + 1, store.end());
	cmd_ctx c(env, device, json, out, err);
	for (const cmd_row &r : cmd_tbl)
		if (name == r.name)
			return r.fn(c, rest);
	return c.usage(name, "unknown command");
}
