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

/* The version of the tools, which is the library's. */
extern const char *const kelo_version;

/* An open board, as a command uses it. */
struct cli_board {
	kelo::client *client = nullptr;
	log_source *log = nullptr;	/* nullptr where the kernel log cannot be read */
};

/* Whether the tick kicks line 7 of a board. */
enum class kick_state { unknown, off, on };

/* Where the boards come from: device nodes, or simulated boards. */
class cli_env {
public:
	virtual ~cli_env() = default;
	virtual std::string default_device() const = 0;
	/* How messages name the device. */
	virtual std::string device_name(const std::string &device) const = 0;
	/* Opens the board; 0, or a positive errno on failure. */
	virtual int open(const std::string &device, cli_board *b) = 0;
	/* No ioctl tells it; only the simulator knows. */
	virtual kick_state kicking(const std::string &) const { return kick_state::unknown; }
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
	std::string command;	/* "gpio get": in messages and in the document */
	cli_board board;
	bool opened = false;
	std::vector<kelo::error> errors;	/* failed items, in order */

	std::string device_name() const { return env.device_name(device); }
	/* Opens the board on first use; false (and the failure reported) if it cannot. */
	bool open_board();
	/* Reports one failed item on stderr: "kelo: DEVICE: COMMAND ARG: why". */
	void fail(const kelo::error &e);
	/* "kelo: DEVICE: WHAT: warning: TEXT" on stderr. */
	void warn(const std::string &what, const std::string &text);
	/* A usage error: "kelo: COMMAND: what" and a hint; returns exit_usage. */
	int usage(const std::string &what);
	/* Prints the result: plain text, or its document under --json. */
	void emit(const std::string &result_json, const std::string &plain);
	/*
	 * For a command of one item: the failure's document if it failed, else
	 * the result's. Returns the exit status.
	 */
	int finish(const std::string &result_json, const std::string &plain);
	/* exit_failed if an item failed, else exit_ok. */
	int status() const { return errors.empty() ? exit_ok : exit_failed; }
};

/* One kelo invocation without the program name: [OPTIONS] COMMAND ARGS... */
int cli_main(const std::vector<std::string> &args, cli_env &env, std::ostream &out,
	     std::ostream &err);

/* One board command: its name, its forms, and what it does. */
struct cli_command {
	const char *name;
	int (*fn)(cmd_ctx &c, const std::vector<std::string> &args);
	const char *usage;
	const char *help;
	const char *words;	/* the words that may follow the name in this form, for completion */
	const char *values;	/* the words that may follow one of those, for completion */
	bool values_repeat;	/* values for every word after it, not just the next */
	const char *issues;	/* the library's commands it issues (kelo_commands.hpp names) */
};
extern const cli_command cli_commands[];
extern const std::size_t cli_command_count;

/* Completion, from the table: the command names once each, in table order. */
std::vector<std::string> cli_command_names();
/* The words that may follow command name (none for an unknown name). */
std::vector<std::string> cli_command_words(const std::string &name);
/*
 * kelo --complete WORD...: the candidates for the word after WORDs (those
 * typed after the program's name): options and commands first, then the
 * command's words, then the values of the form those name. with_sim
 * offers "sim" as a command.
 */
std::vector<std::string> cli_complete(const std::vector<std::string> &typed, bool with_sim);

/* The whole of kelo --help; with_sim adds the simulator's line. */
void cli_print_help(std::ostream &out, bool with_sim);
/* The commands and the options, as --help lists them. */
void cli_print_commands(std::ostream &out);
void cli_print_options(std::ostream &out);
/* "  USAGE   HELP", the help wrapped in its column. */
void cli_print_row(std::ostream &out, const std::string &usage, const std::string &help);

/* The commands, in cmd_*.cpp; each returns an exit status. */
int cmd_gpio(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_wdt(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_info(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_scan(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_reg114(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_pins(cmd_ctx &c, const std::vector<std::string> &args);

#endif /* KELO_CLI_H */
