// SPDX-License-Identifier: GPL-2.0
/*
 * cli.h - the kelo commands, shared by the kelo tool on a device node and
 * by the simulator: one parser, one printer, whatever carries the ioctls.
 */
#ifndef KELO_CLI_H
#define KELO_CLI_H

#include <ostream>
#include <string>
#include <vector>

#include "libkelo.hpp"
#include "log_source.h"

constexpr int exit_ok = 0;
constexpr int exit_failed = 1;	/* the board refused or failed */
constexpr int exit_usage = 2;

/* An open board, as a command uses it. */
struct cli_board {
	kelo::client *client = nullptr;
	log_source *log = nullptr;	/* nullptr where the kernel log cannot be read */
};

/* Where the boards come from: device nodes, or simulated boards. */
class cli_env {
public:
	virtual ~cli_env() = default;
	virtual std::string default_device() const = 0;
	/* How messages name the device. */
	virtual std::string device_name(const std::string &device) const = 0;
	/* Opens the board; false and *why (strerror text) on failure. */
	virtual bool open(const std::string &device, cli_board *b, std::string *why) = 0;
};

/* The state of one command being run. */
struct cmd_ctx {
	cmd_ctx(cli_env &e, std::string d, bool j, std::ostream &o, std::ostream &er)
		: env(e), device(std::move(d)), json(j), out(o), err(er) {}

	cli_env &env;
	std::string device;
	bool json;
	std::ostream &out;
	std::ostream &err;
	cli_board board;
	bool opened = false;
	std::vector<kelo::error> errors;	/* failed items, in order */

	/* Opens the board on first use; false (and the message printed) on failure. */
	bool open_board(const std::string &command);
	/* Reports one failed item: "kelo: DEVICE: COMMAND ARG: why". */
	void fail(const kelo::error &e);
	/* A usage error: "kelo: COMMAND: what", a hint; returns exit_usage. */
	int usage(const std::string &command, const std::string &what);
	/* exit_failed if an item failed, else exit_ok. */
	int status() const { return errors.empty() ? exit_ok : exit_failed; }
};

/* One kelo invocation without the program name: [OPTIONS] COMMAND ARGS... */
int cli_main(const std::vector<std::string> &args, cli_env &env, std::ostream &out,
	     std::ostream &err);
/* The commands and options, for --help. */
void cli_print_commands(std::ostream &out);

/* Parses an unsigned 32-bit number (decimal or 0x-hex); false if it is none. */
bool cli_parse_u32(const std::string &s, unsigned *v);

/* The commands, in cmd_*.cpp; each returns an exit status. */
int cmd_gpio(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_wdt(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_info(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_scan(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_reg114(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_pins(cmd_ctx &c, const std::vector<std::string> &args);

#endif /* KELO_CLI_H */
