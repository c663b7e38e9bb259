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

#include "board_faces.h"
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
	/* Set before the open by a command that reads the kernel log: others open none. */
	bool want_log = false;
};

/* Who kicks line 7 of a board: nobody, the tick, or the watchdog device. */
enum class kick_state { unknown, off, on, device };

/* Where the boards come from: device nodes, or simulated boards. */
class cli_env {
public:
	virtual ~cli_env() = default;
	virtual std::string default_device() const = 0;
	/* How messages name the device. */
	virtual std::string device_name(const std::string &device) const = 0;
	/* Opens the board; 0, or a positive errno on failure. */
	virtual int open(const std::string &device, cli_board *b) = 0;
	/* The board's gpio_chip and watchdog device, by their names. */
	virtual board_faces faces(const std::string &) const { return {}; }
	/* No ioctl tells it; only the simulator knows. */
	virtual kick_state kicking(const std::string &) const { return kick_state::unknown; }
	/* The name that begins every message: "kelo" or "kelo-sim". */
	virtual std::string program() const { return "kelo"; }
	/* The line after a usage error. */
	virtual std::string usage_hint() const { return "Try 'kelo --help' for more information."; }
	/* Whether --help names "kelo sim" (a kelo with the simulator in). */
	virtual bool has_sim() const { return false; }
	/* Whether this is the simulator (for the help of -d). */
	virtual bool simulated() const { return false; }
};

/* kelo's options, wherever they stand among a command's words. */
struct cli_options {
	std::string device;	/* as given; "" for the default */
	bool json = false;
	bool help = false;
	bool version = false;
};

/*
 * Takes kelo's options out of args, as gpioget and i2cget take them: before
 * the command, and after it too when anywhere is set; bundled (-jd 1),
 * "-dX", "--device=X"; "--" ends them. A '-' followed by a digit is a
 * number ("-6"), not an option. The other words go to words, in order.
 * Returns "" or the first usage error, with the word it is about in *item;
 * the options after an error are still taken, so that --json applies.
 */
std::string cli_parse_options(const std::vector<std::string> &args, bool anywhere,
			      cli_options *o, std::vector<std::string> *words, std::string *item);

/* One warning of a command: on stderr, and in its document. */
struct cli_warning {
	std::string item;	/* "10=1", or "" */
	std::string text;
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
	std::vector<cli_warning> warnings;

	std::string device_name() const { return env.device_name(device); }
	/* Opens the board on first use; false (and the failure reported) if it cannot. */
	bool open_board();
	/* Reports one failed item on stderr: "kelo: DEVICE: COMMAND ARG: why". */
	void fail(const kelo::error &e);
	/* "kelo: DEVICE: COMMAND ITEM: warning: TEXT" on stderr, and kept for the document. */
	void warn(const std::string &item, const std::string &text);
	/* A usage error: "kelo: COMMAND: what" and a hint; item is the word at fault. */
	int usage(const std::string &what, const std::string &item = "");
	/* Prints the result: plain text, or its document under --json. */
	void emit(const std::string &result_json, const std::string &plain);
	/* The document of a failure, under --json. */
	void emit_failure(const std::string &error_json);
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

/*
 * One form of a board command: its name, the form and what it does. A row
 * is its name and function followed by named setters, each field by its
 * name: cli_command{ "scan", cmd_scan }.form("scan", "probe ...").issuing("i2c_scan").
 */
struct cli_command {
	const char *name = nullptr;
	int (*fn)(cmd_ctx &c, const std::vector<std::string> &args) = nullptr;
	const char *usage = "";
	const char *help = "";
	const char *words = "";	/* the words that may follow the name in this form, for completion */
	const char *values = "";	/* the words that may follow one of those, for completion */
	bool values_repeat = false;	/* values for every word after it, not just the next */
	const char *issues = "";	/* the library's commands it issues (kelo_commands.hpp names) */

	constexpr cli_command form(const char *u, const char *h) const
	{
		cli_command c = *this;
		c.usage = u;
		c.help = h;
		return c;
	}
	constexpr cli_command completes(const char *w, const char *v = "", bool repeat = false) const
	{
		cli_command c = *this;
		c.words = w;
		c.values = v;
		c.values_repeat = repeat;
		return c;
	}
	constexpr cli_command issuing(const char *library_commands) const
	{
		cli_command c = *this;
		c.issues = library_commands;
		return c;
	}
};
extern const cli_command cli_commands[];
extern const std::size_t cli_command_count;

/* One line of --help: a form and what it does, in one row. */
struct cli_help_row {
	std::string usage;
	std::string help;
};

/* gpioset's spellings of a level: "0", "low", ... "1", "high", ... */
struct cli_level {
	const char *name;
	unsigned level;
};
extern const cli_level cli_levels[];
extern const std::size_t cli_level_count;
bool cli_parse_level(const std::string &s, unsigned *v);

/* Completion, from the table: the command names once each, in table order. */
std::vector<std::string> cli_command_names();
/* The words that may follow command name (none for an unknown name). */
std::vector<std::string> cli_command_words(const std::string &name);
/*
 * kelo --complete WORD...: the candidates for the word after WORDs (those
 * typed after the program's name): options and commands first, then the
 * command's words, then the values of the form those name; for gpio the
 * pins that can be read (get) or driven (set, as "PIN="), less those
 * given, and after a last word "PIN=" the levels. Options may stand
 * anywhere among WORDs. with_sim offers "sim" as a command.
 */
std::vector<std::string> cli_complete(const std::vector<std::string> &typed, bool with_sim);

/* The whole of kelo --help; with_sim adds the simulator's line. */
void cli_print_help(std::ostream &out, bool with_sim);
/* The commands and the options, as --help lists them; sim: as the simulator takes them. */
void cli_print_commands(std::ostream &out);
void cli_print_options(std::ostream &out, bool sim);
/* What PIN and VALUE are, as --help says it. */
void cli_print_values(std::ostream &out);
/* The rows of cli_print_options. */
std::vector<cli_help_row> cli_option_rows(bool sim);
/* The options' spellings, short and long, for the completion. */
std::vector<std::string> cli_option_words();
/* text wrapped at blanks to fit 79 columns. */
void cli_print_text(std::ostream &out, const std::string &text);
/* "  USAGE   HELP" on one line; a row too long for it, as the form with its help below. */
void cli_print_row(std::ostream &out, const std::string &usage, const std::string &help);

/* The commands, in cmd_*.cpp; each returns an exit status. */
int cmd_gpio(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_wdt(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_info(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_scan(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_reg114(cmd_ctx &c, const std::vector<std::string> &args);
int cmd_pins(cmd_ctx &c, const std::vector<std::string> &args);

#endif /* KELO_CLI_H */
