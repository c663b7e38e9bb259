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

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "kernel_log.h"
#include "sim_host.h"
#include "sim_transport.h"

struct sim_options {
	std::string prog = "kelo-sim";	/* how messages begin: "kelo" under kelo sim */
	int boards = 1;
	bool json = false;	/* --json for every command, the simulator's own too */
	bool quiet = false;	/* no kernel log lines, no command echo */
	bool echo = false;	/* show each command before its output (scripts) */
	bool errexit = false;	/* stop at the first command that fails */
	bool interactive = false;	/* a prompt: a failed command costs no exit status */
	/* Line 7 still for longer than this, with the controller's watchdog on: reset. */
	unsigned wdt_timeout_ms = 5000;
	/* The module's nowayout: a started watchdog device cannot be stopped. */
	bool nowayout = false;
	int start_board = 0;	/* the current board at the start (-d N) */
	bool ascii = false;	/* the locale shows no UTF-8: waveforms in ASCII */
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
	/*
	 * The exit status: quit's STATUS where it gave one; else 0 at a prompt,
	 * where a mistyped command is typed again, and the worst status of the
	 * commands run (2 over 1 over 0) in a script.
	 */
	int status() const;
	std::string prompt() const;

	/*
	 * cli_env. A device is named as kelo names it: board N is "N" or
	 * "/dev/keloN", and "sim:keloN" as the simulator reports it; any other
	 * path names no board here (ENOENT).
	 */
	std::string default_device() const override;
	std::string device_name(const std::string &device) const override;
	int open(const std::string &device, cli_board *b) override;
	kick_state kicking(const std::string &device) const override;
	/* What the stand-ins recorded as registered for the board. */
	board_faces faces(const std::string &device) const override;
	std::string program() const override { return opt_.prog; }
	std::string usage_hint() const override { return "Type 'help' for the commands."; }
	bool simulated() const override { return true; }

	/* The simulator's own commands, for help and completion. */
	struct command {
		const char *name;
		const char *alias;	/* another spelling, or nullptr */
		int (sim_session::*fn)(const std::vector<std::string> &args);
		const char *usage;
		const char *help;
		const char *words;	/* words that may follow the name */
		bool options;	/* takes kelo's options among its words (echo, expect do not) */
	};
	static const command commands[];
	static const std::size_t command_count;
	/*
	 * Completion: the simulator's command names (first ""), or the words
	 * that may follow the command first, the fault kinds for "fault".
	 */
	static std::vector<std::string> command_words(const std::string &first);
	/*
	 * The prompt's completion: the candidates for the word after typed
	 * (the words of the command being typed, options included).
	 */
	std::vector<std::string> complete(const std::vector<std::string> &typed) const;

private:
	int run_command(const std::vector<std::string> &args);
	/* A board command, through kelo's parser and printer. */
	int run_board_command(const std::vector<std::string> &args);
	int usage(const std::string &command, const std::string &what, const std::string &item = "");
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
	int do_watchdog(const std::vector<std::string> &args);

	/* Whether board b's gpio_chip and watchdog device are registered. */
	bool registered(int b) const;
	/* Whether the watchdog file is open on the device of board b's current bind. */
	bool wdt_file_live(int b) const;
	/* Whether board b's watchdog device is started and not stopped (sysfs "state"). */
	bool wdt_active(int b) const;
	/* Who toggles board b's line 7: "tick", "opener", "core" or "nobody". */
	std::string kicker(int b) const;
	/* Prints the watchdog device's state; exit_ok. */
	int watchdog_shown(int b);
	/* "PROG: sim:watchdogN: watchdog WHAT: reason (ENAME: ...)", as a board error. */
	int watchdog_failed(int b, const std::string &what, int errnum, const std::string &reason);
	/* A watchdog subcommand on an open file (write, keepalive, close, ioctls). */
	int watchdog_file_op(int b, const std::vector<std::string> &args);

	/*
	 * The watchdog core's side of board b's device, with wdt_lock_ held:
	 * start, stop, the user's keep-alive, and the core's own pings, which
	 * keep the board's controller (its timeout the hardware's longest
	 * heartbeat) alive until the user's timeout runs out.
	 */
	int core_start(int b);
	int core_stop(int b);
	int core_ping(int b);
	int core_close(int b, bool session_end);
	void core_schedule(int b, std::uint64_t now);
	void core_worker();
	unsigned wdt_default_timeout_s() const;

	/*
	 * The board controllers' watchdogs: a controller whose watchdog is on
	 * and whose line 7 has not changed for the timeout resets the board, and
	 * comes back with its watchdog off. Checked after every command and
	 * while sleeping.
	 */
	void watch_controllers();
	/* The document of board b's active faults. */
	std::string faults_json(int b);
	int fault_list(int b);
	/* The fault kinds, as help lists them; note: what ADDR and SKIP are. */
	std::vector<cli_help_row> fault_rows(std::string *note) const;
	/* What a bind says: "sim: binding board 0 as sim:kelo0: ..." */
	std::string bind_note(int i) const;
	void bind_board(int i);
	void unbind_board(int i);
	/* Board number of a device string; -1 if it names none. */
	int parse_device(const std::string &device) const;

	sim_options opt_;
	/* The commands' results; nothing else, so that a pipe gets results only. */
	std::ostream &out_;
	/* Errors, and what is no command's result: banners, the commands run
	 * (scripts), kernel lines, board events. */
	std::ostream &err_;
	kernel_log_printer klog_;
	std::unique_ptr<sim_host> host_;
	std::vector<std::unique_ptr<sim_transport>> transports_;
	std::vector<std::unique_ptr<kelo::client>> clients_;
	std::vector<std::uint64_t> bind_us_;	/* clock at each board's latest bind */
	std::vector<std::uint64_t> wdt_seen_us_;	/* controller watchdog first seen on; 0: off */
	std::vector<std::vector<std::uint64_t>> resets_us_;	/* each board's resets */
	std::vector<int> binds_;	/* each board's binds so far */
	/* Board i's watchdog device as the watchdog core keeps it. */
	struct wdt_device {
		int file = -1;	/* the bind the open file was opened on; -1: closed */
		int active = -1;	/* the bind it was started on, not stopped since; -1: inactive */
		bool allow_release = false;	/* 'V' written since the last write */
		unsigned timeout_s = 0;
		std::uint64_t last_keepalive_us = 0;
		std::uint64_t next_ping_us = 0;	/* the core's own next ping; 0: none */
	};
	std::vector<wdt_device> wdt_;
	/*
	 * The watchdog core's lock: its operations one at a time, its worker's
	 * pings among them; binds_ changes under it too.
	 */
	mutable std::mutex wdt_lock_;
	std::condition_variable wdt_wake_;
	bool wdt_quit_ = false;
	std::thread wdt_worker_;
	std::unique_ptr<log_source> log_;
	int current_ = 0;
	/* The command being run: its board (-d, else current_) and --json. */
	int cmd_board_ = 0;
	bool cmd_json_ = false;
	int worst_ = exit_ok;
	int quit_status_ = -1;	/* quit's STATUS; -1: none given */
	bool quit_ = false;
};

/* The tour: every function of the simulator and of kelo, in order. */
extern const char *const sim_tour_script;

#endif /* SIM_SESSION_H */
