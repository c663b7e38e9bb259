// SPDX-License-Identifier: GPL-2.0
/*
 * sim_session.h - the library in user space with simulated boards, taking
 * kelo's commands and the simulator's own, one line at a time.
 *
 * A session starts the kernel stand-ins in real time, loads the library,
 * binds its boards and lets their keep-alive ticks run on the stand-ins'
 * workqueue thread. Board commands go through the same parser and printer
 * as kelo, over sim_transport; the kernel log is shown as it is written.
 */
#ifndef SIM_SESSION_H
#define SIM_SESSION_H

#include <csignal>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "kernel_log.h"
#include "sim_host.h"
#include "sim_transport.h"

struct sim_options {
	int boards = 1;
	bool json = false;	/* --json for every command, the simulator's own too */
	bool quiet = false;	/* no kernel log lines, no command echo */
	bool echo = false;	/* show each command before its output (scripts) */
	bool errexit = false;	/* stop at the first command that fails */
	/* Line 7 still for longer than this, with the controller's watchdog on: reset. */
	unsigned wdt_timeout_ms = 5000;
};

/* Set by SIGINT at the prompt: the running line stops, sleep returns at once. */
extern volatile std::sig_atomic_t sim_interrupted;

class sim_session : public cli_env {
public:
	sim_session(const sim_options &opt, std::ostream &out, std::ostream &err);
	~sim_session() override;
	sim_session(const sim_session &) = delete;
	sim_session &operator=(const sim_session &) = delete;

	/*
	 * Runs one line: commands separated by ';', '#' to the end is a
	 * comment. where ("session.txt:3") names the line in failure reports;
	 * "" names none.
	 */
	void run_line(const std::string &line, const std::string &where = "");
	bool done() const { return quit_; }
	/* Worst exit status so far: 2 over 1 over 0. */
	int status() const { return worst_; }
	std::string prompt() const;

	/* cli_env: board N is "N", "keloN", "/dev/keloN" or "sim:keloN". */
	std::string default_device() const override;
	std::string device_name(const std::string &device) const override;
	int open(const std::string &device, cli_board *b) override;
	kick_state kicking(const std::string &device) const override;

	/* The simulator's own commands, for help and completion. */
	struct command {
		const char *name;
		const char *alias;	/* another spelling, or nullptr */
		int (sim_session::*fn)(const std::vector<std::string> &args);
		const char *usage;
		const char *help;
		const char *words;	/* words that may follow the name */
	};
	static const command commands[];
	static const std::size_t command_count;
	/*
	 * Completion: the simulator's command names (first ""), or the words
	 * that may follow the command first, the fault kinds for "fault".
	 */
	static std::vector<std::string> command_words(const std::string &first);

private:
	int run_command(const std::vector<std::string> &args);
	int usage(const std::string &command, const std::string &what);
	/* The current board, or board N of args[0]; -1 after a usage error. */
	int board_arg(const std::vector<std::string> &args, const char *command);
	/* A failure of the simulator's own: stderr, and its document under --json. */
	int fail(const std::string &command, int board, int errnum, const std::string &what);
	/* Prints a result: key=value text, or its document under --json. */
	void show(const std::string &command, int board, const std::string &result_json,
		  const std::string &plain);

	int do_help(const std::vector<std::string> &args);
	int do_quit(const std::vector<std::string> &args);
	int do_echo(const std::vector<std::string> &args);
	int do_bind(const std::vector<std::string> &args);
	int do_unbind(const std::vector<std::string> &args);
	int do_board(const std::vector<std::string> &args);
	int do_history(const std::vector<std::string> &args);
	int do_fault(const std::vector<std::string> &args);
	int do_state(const std::vector<std::string> &args);
	int do_sleep(const std::vector<std::string> &args);
	int do_expect(const std::vector<std::string> &args);
	int do_log(const std::vector<std::string> &args);

	/*
	 * The board controllers' watchdogs: a controller whose watchdog is on
	 * and whose line 7 has not changed for the timeout resets the board, and
	 * comes back with its watchdog off. Checked after every command and
	 * while sleeping.
	 */
	void watch_controllers();
	int fault_list(int b);
	void fault_help(std::ostream &out) const;
	/* announce: say so on out (commands always; start and end unless quiet). */
	void bind_board(int i, bool announce);
	void unbind_board(int i, bool announce);
	/* Board number of a device string; -1 if it names none. */
	int parse_device(const std::string &device) const;

	sim_options opt_;
	std::ostream &out_;
	std::ostream &err_;
	/* What is no command's result: banners, echo, kernel lines, board events.
	 * On stderr under --json, so that stdout holds documents only. */
	std::ostream &note_;
	kernel_log_printer klog_;
	std::unique_ptr<sim_host> host_;
	std::vector<std::unique_ptr<sim_transport>> transports_;
	std::vector<std::unique_ptr<kelo::client>> clients_;
	std::vector<std::uint64_t> bind_us_;	/* clock at each board's latest bind */
	std::vector<std::uint64_t> wdt_seen_us_;	/* controller watchdog first seen on; 0: off */
	std::vector<std::vector<std::uint64_t>> resets_us_;	/* each board's resets */
	std::unique_ptr<log_source> log_;
	int current_ = 0;
	int worst_ = exit_ok;
	bool quit_ = false;
};

/* The tour: every function of the simulator and of kelo, in order. */
extern const char *const sim_tour_script;

#endif /* SIM_SESSION_H */
