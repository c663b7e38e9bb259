// SPDX-License-Identifier: GPL-2.0
/*
 * sim_session.cpp - life of a simulator session, its command table and
 * its dispatch.
 */
#include <cerrno>
#include <cstring>

#include "json.h"
#include "numbers.hpp"
#include "sim_session.h"
#include "sim_words.h"
#include "ukern.h"

/*
 * The session is the library's module loader: the kernel finds these hooks
 * through the module's init and exit records, not through a header, and so
 * does the simulator, by their symbols.
 */
extern "C" int tavo_lib_init(void);
extern "C" void tavo_lib_remove(void);

// Written by the prompt's SIGINT handler, hence volatile sig_atomic_t. The prompt clears it before
// it reads each line, and run_line tests it between commands, so a Ctrl-C drops the rest of the
// line.
volatile std::sig_atomic_t sim_interrupted = 0;

// A row's words are what completion offers after the command. The last field tells run_command
// whether options may stand among the command's words. It is false for echo and expect, which get
// their words untouched. complete() recognises rows by their function pointer, so a handler given
// to two rows completes alike for both.
const sim_session::command sim_session::commands[] = {
	{ "help", "?", &sim_session::do_help, "help|? [TOPIC]", "the commands; TOPIC: a command, or options",
	  "", true },
	{ "bind", nullptr, &sim_session::do_bind, "bind [N]", "bind a board; a bound board restarts", "",
	  true },
	{ "unbind", nullptr, &sim_session::do_unbind, "unbind [N]",
	  "unbind a board: its tick stops, commands fail", "", true },
	{ "board", nullptr, &sim_session::do_board, "board [N]",
	  "make board N current; alone: which one is", "", true },
	{ "history", "timeline", &sim_session::do_history, "history|timeline [PIN|all] [wave]",
	  "set-pin calls since bind (pin 10, line 7, unless told)", "all wave", true },
	{ "state", nullptr, &sim_session::do_state, "state", "the board as the simulator sees it", "",
	  true },
	{ "fault", nullptr, &sim_session::do_fault, "fault [KIND ...|clear]",
	  "inject a bus fault (below); alone: the faults", "clear", true },	/* and the fault kinds */
	{ "sleep", nullptr, &sim_session::do_sleep, "sleep SECONDS", "let the tick run (Ctrl-C stops it)",
	  "", true },
	{ "expect", nullptr, &sim_session::do_expect, "expect STATUS COMMAND...",
	  "run COMMAND; succeed if it exits with STATUS", "", false },
	{ "watchdog", nullptr, &sim_session::do_watchdog,
	  "watchdog [OPERATION]", "use the watchdog device as a process does; alone: its state",
	  "open write keepalive close disable enable timeout timeleft bootstatus", true },
	{ "log", nullptr, &sim_session::do_log, "log on|off", "show the kernel log lines or not",
	  "on off", true },
	{ "echo", nullptr, &sim_session::do_echo, "echo TEXT", "print TEXT", "", false },
	{ "quit", "exit", &sim_session::do_quit, "quit|exit [STATUS]",
	  "unbind the boards and leave (also Ctrl-D)", "", true },
};
const std::size_t sim_session::command_count = sizeof(commands) / sizeof(commands[0]);

// With first empty, gives the main names without aliases. Otherwise gives the words that may
// follow that command, found by name or alias: "timeline" gives "all" and "wave". An unknown
// command gives an empty list.
std::vector<std::string> sim_session::command_words(const std::string &first)
{
	std::vector<std::string> words;
	for (const command &c : commands) {
		if (first.empty()) {
			words.push_back(c.name);
			continue;
		}
		if (first != c.name && !(c.alias && first == c.alias))
			continue;
		words = split_words(c.words);
		if (c.fn == &sim_session::do_fault)
			for (const board::fault_kind_row &k : board::fault_kinds)
				words.push_back(k.name);
	}
	return words;
}

namespace {

/* The kernel log written since begin(), from the stand-ins' log. */
class sim_log_source : public log_source {
public:
	void begin() override { mark_ = ukern::log_text().size(); }
	std::string since() override
	{
		std::string all = ukern::log_text();
		// A log no longer than the mark gives an empty string. The test also keeps substr from
		// throwing, should the log have become shorter than the mark.
		return mark_ < all.size() ? all.substr(mark_) : std::string();
	}

private:
	std::size_t mark_ = 0;
};

// Exit statuses grow with severity (0 success, 1 failed, 2 usage error), so the larger one is the
// worse.
int worse(int a, int b)
{
	return a > b ? a : b;
}

} // namespace

// The order matters: the log listener is in place before the library's init, so that its printk
// lines are shown, and the per-board vectors are filled before the worker thread starts, so that
// no push_back moves them while it runs. The boards are bound last, as bind_board indexes those
// vectors.
sim_session::sim_session(const sim_options &opt, std::ostream &out, std::ostream &err)
	: opt_(opt), out_(out), err_(err), klog_(err), current_(opt.start_board), cmd_json_(opt.json)
{
	klog_.set_echo(!opt_.quiet);
	ukern::reset(ukern::clock_mode::real_time);
	ukern::log_set_listener([this](const std::string &bytes) { klog_.write(bytes); });
	log_ = std::make_unique<sim_log_source>();

	if (!opt_.quiet)
		err_ << opt_.prog << ": " << opt_.boards << " simulated board" << (opt_.boards == 1 ? "" : "s")
		     << ", keep-alive tick in real time\n";
	tavo_lib_init();
	klog_.flush();

	host_ = std::make_unique<sim_host>(opt_.boards);
	for (int i = 0; i < opt_.boards; i++) {
		transports_.push_back(std::make_unique<sim_transport>(*host_, i));
		transports_.back()->set_after([this] { klog_.flush(); });
		clients_.push_back(std::make_unique<kelo::client>(*transports_.back()));
		bind_us_.push_back(0);
		wdt_seen_us_.push_back(0);
		resets_us_.emplace_back();
		binds_.push_back(0);
		wdt_.emplace_back();
	}
	wdt_worker_ = std::thread([this] { core_worker(); });
	for (int i = 0; i < opt_.boards; i++) {
		if (!opt_.quiet)
			err_ << bind_note(i) << std::flush;
		bind_board(i);
	}
	out_ << std::flush;
}

// Takes down in order: open watchdog files are closed while their boards are still bound, the
// worker ends, the boards are unbound, and only then does the library's exit hook run.
sim_session::~sim_session()
{
	{
		/* The session's end is its processes' exit: open files are closed. */
		std::lock_guard<std::mutex> g(wdt_lock_);
		for (int i = 0; i < host_->count(); i++)
			if (wdt_file_live(i))
				core_close(i, true);
		// Set under wdt_lock_, so that a thread testing it under the same lock cannot miss the
		// wake-up between its test and its wait.
		wdt_quit_ = true;
		wdt_wake_.notify_all();
	}
	// Joined outside the block that holds wdt_lock_: a worker needing that lock to finish would
	// otherwise never end.
	wdt_worker_.join();
	klog_.flush();
	for (int i = 0; i < host_->count(); i++) {
		if (!host_->bound(i))
			continue;
		unbind_board(i);
		if (!opt_.quiet)
			err_ << "sim: board " << i << " unbound (tick stopped)\n" << std::flush;
	}
	tavo_lib_remove();
	klog_.flush();
	out_ << std::flush;
	host_.reset();
	// The listener captured this session, so it must not outlive it.
	ukern::log_set_listener(nullptr);
	ukern::shutdown();
}

// Must be called before bind_board: the word "restarting" depends on the board still being bound
// from before.
std::string sim_session::bind_note(int i) const
{
	return std::string("sim: ") + (host_->bound(i) ? "restarting" : "binding") + " board " +
	       std::to_string(i) + " as " + device_name(std::to_string(i)) +
	       ": lines 5, 6, 7 to 1, 0, 1, first tick in 1000 ms\n";
}

// Takes wdt_lock_, which is not recursive, so a caller must not hold it.
void sim_session::bind_board(int i)
{
	std::lock_guard<std::mutex> g(wdt_lock_);
	bind_us_[std::size_t(i)] = ukern::now_us();
	// The count names this binding. An opened watchdog file remembers it: a file opened under bind
	// 1 no longer matches once a rebind makes the count 2, and wdt_file_live then calls it dead.
	binds_[std::size_t(i)]++;
	host_->bind(i);
	/* A new registration: not started, the default timeout. */
	wdt_device &w = wdt_[std::size_t(i)];
	// w.file is left as it was, so operations on a file from before the rebind fail with ENODEV
	// and not with EBADF, which means no file is open.
	w.active = -1;
	w.next_ping_us = 0;
	w.timeout_s = wdt_default_timeout_s();
	klog_.flush();
}

void sim_session::unbind_board(int i)
{
	std::lock_guard<std::mutex> g(wdt_lock_);
	// binds_ is not raised here. An open file goes dead because host_->bound() turns false.
	host_->unbind(i);
	wdt_[std::size_t(i)].next_ping_us = 0;
	klog_.flush();
}

// A status set by quitting or by errexit wins, and a negative quit_status_ means there is none.
// Failures at an interactive prompt do not count, while a script ends with its worst status.
int sim_session::status() const
{
	if (quit_status_ >= 0)
		return quit_status_;
	return opt_.interactive ? exit_ok : worst_;
}

std::string sim_session::prompt() const
{
	return "kelo-sim:" + std::to_string(current_) + "> ";
}

// The board of the command under way, which "-d N" may have changed for that command alone, and
// not the session's current board.
std::string sim_session::default_device() const
{
	return std::to_string(cmd_board_);
}

// Takes N, sim:keloN or /dev/keloN. With two boards, "/dev/kelo1" gives 1, while "2" and words
// that are no number give -1.
int sim_session::parse_device(const std::string &device) const
{
	std::string d = device;
	for (const char *prefix : { "sim:kelo", "/dev/kelo" })
		if (d.rfind(prefix, 0) == 0)
			d = d.substr(std::strlen(prefix));
	unsigned n;
	if (!kelo::parse_count(d, &n) || n >= unsigned(host_->count()))
		return -1;
	return int(n);
}

std::string sim_session::device_name(const std::string &device) const
{
	int n = parse_device(device);
	if (n >= 0)
		return "sim:kelo" + std::to_string(n);
	unsigned k;	/* as kelo names a node that is not there */
	return kelo::parse_count(device, &k) ? "/dev/kelo" + std::to_string(k) : device;
}

// Only the number is checked, so an unbound board opens too. The client stays owned by the
// session, and the log source is shared by all boards.
int sim_session::open(const std::string &device, cli_board *b)
{
	int n = parse_device(device);
	if (n < 0)
		return ENOENT;	/* as a system without that node */
	b->client = clients_[std::size_t(n)].get();
	b->log = log_.get();
	return 0;
}

// Sums up kicker(): "tick" is on, "nobody" is off, and "opener" or "core" mean that the watchdog
// device kicks. It takes wdt_lock_ itself, so code holding that lock must call kicker() instead.
kick_state sim_session::kicking(const std::string &device) const
{
	int n = parse_device(device);
	if (n < 0 || !host_->bound(n))
		return kick_state::unknown;
	std::lock_guard<std::mutex> g(wdt_lock_);
	std::string who = kicker(n);
	if (who == "nobody")
		return kick_state::off;
	return who == "tick" ? kick_state::on : kick_state::device;
}

void sim_session::run_line(const std::string &line, const std::string &where)
{
	std::string error;
	// This local hides the command table of the same name. A line that cannot be split runs none
	// of its commands.
	std::vector<std::vector<std::string>> commands = split_commands(line, &error);
	if (!error.empty()) {
		// usage() reads both fields, which would otherwise still hold what the last command left.
		cmd_board_ = current_;
		cmd_json_ = opt_.json;
		int status = usage("", error);
		worst_ = worse(worst_, status);
		if (!where.empty())
			err_ << opt_.prog << ": " << where << ": the line exited with status " << status << "\n";
		if (opt_.errexit && !quit_) {
			err_ << opt_.prog << ": stopping at the first failure\n";
			quit_ = true;
			quit_status_ = status;
		}
		out_ << std::flush;
		err_ << std::flush;
		return;
	}
	for (const std::vector<std::string> &args : commands) {
		if (quit_ || sim_interrupted)
			break;
		if (opt_.echo && !opt_.quiet && args[0] != "echo")
			err_ << prompt() << join_words(args) << "\n" << std::flush;
		// Set afresh for each command, so in "board 1; state" the second command already works on
		// board 1.
		cmd_board_ = current_;
		cmd_json_ = opt_.json;
		/* What happened while idle comes before the command's result. */
		watch_controllers();
		int status = run_command(args);
		watch_controllers();
		worst_ = worse(worst_, status);
		// Results are flushed before the failure message, to keep their order when both streams
		// reach one terminal.
		out_ << std::flush;
		if (status != exit_ok && !where.empty())
			err_ << opt_.prog << ": " << where << ": '" << join_words(args)
			     << "' exited with status " << status << "\n";
		// If the command has itself set quit_, its quit status is kept and no stop is announced.
		if (status != exit_ok && opt_.errexit && !quit_) {
			err_ << opt_.prog << ": stopping at the first failure\n";
			quit_ = true;
			quit_status_ = status;
		}
		err_ << std::flush;
	}
	if (sim_interrupted)
		err_ << "\nsim: interrupted\n" << std::flush;	/* after the tty's "^C" */
}

int sim_session::usage(const std::string &command, const std::string &what,
		       const std::string &item)
{
	err_ << opt_.prog << ": " << (command.empty() ? "" : command + ": ") << what << "\n"
	     << usage_hint() << "\n";
	// Under --json a failure is reported twice: as text on err_ and as a document on out_, so that
	// a reader of stdout gets an answer to this command too.
	if (cmd_json_)
		out_ << json_failure(device_name(default_device()), command,
				     json_usage_error(what, item))
		     << "\n";
	return exit_usage;
}

int sim_session::fail(const std::string &command, int board, int errnum, const std::string &what)
{
	err_ << opt_.prog << ": " << command << ": " << what << "\n";
	if (cmd_json_)
		out_ << json_failure(device_name(std::to_string(board)), command,
				     json_error(errnum, what))
		     << "\n";
	return exit_failed;
}

void sim_session::show(const std::string &command, int board, const std::string &result_json,
		       const std::string &plain)
{
	if (cmd_json_)
		out_ << json_result(device_name(std::to_string(board)), command, result_json) << "\n";
	else
		out_ << plain;
}

int sim_session::run_board_command(const std::vector<std::string> &args)
{
	std::vector<std::string> cli_args;
	if (cmd_json_)
		cli_args.push_back("--json");
	// The session's JSON mode is handed on as a leading option. cli_main gets the session itself
	// as well, through which it reaches the boards.
	cli_args.insert(cli_args.end(), args.begin(), args.end());
	int status = cli_main(cli_args, *this, out_, err_);
	klog_.flush();
	return status;
}

/*
 * Options before the command apply to every command: "-d 1 state",
 * "--json fault". The simulator's own commands take them among their words
 * too, as kelo's do, but for echo and expect, whose words are text or a
 * command of their own.
 */
int sim_session::run_command(const std::vector<std::string> &args)
{
	cli_options o;
	std::vector<std::string> words;
	std::string item;
	std::string bad = cli_parse_options(args, false, &o, &words, &item);
	const command *found = nullptr;
	for (const command &c : commands)
		if (!words.empty() && (words[0] == c.name || (c.alias && words[0] == c.alias)))
			found = &c;
	// Only a plain "--help" without a command is answered here. With --version or a bad option
	// beside it, the words go on to kelo's own command line.
	bool help_alone = !found && words.empty() && o.help && !o.version && bad.empty();
	if (!found && !help_alone) {
		/* A board command's help is the simulator's under --json: a document, as its own. */
		cli_options ho;
		std::vector<std::string> hw;
		std::string hitem;
		// Parsed a second time with options allowed after the command, so that a --help standing
		// behind a board command is found.
		bool hbad = !cli_parse_options(args, true, &ho, &hw, &hitem).empty();
		bool board_command = false;
		for (const std::string &n : cli_command_names())
			board_command = board_command || (!hw.empty() && hw[0] == n);
		if (!hbad && ho.help && (cmd_json_ || ho.json) && board_command) {
			bool saved = cmd_json_;
			cmd_json_ = true;
			int status = do_help({ hw[0] });
			cmd_json_ = saved;
			return status;
		}
		// The words go on as typed, options included, since cli_main parses them itself.
		return run_board_command(args);
	}

	std::vector<std::string> rest;
	if (found)
		rest.assign(words.begin() + 1, words.end());
	if (found && found->options) {
		std::vector<std::string> w;
		std::string item2;
		// Fills the same o as the first parse, so "-d 1 state --json" ends up with both board 1
		// and JSON.
		std::string bad2 = cli_parse_options(rest, true, &o, &w, &item2);
		// The first error, the one before the command, is the one reported.
		if (bad.empty() && !bad2.empty()) {
			bad = bad2;
			item = item2;
		}
		rest = w;
	}
	// Saved because commands nest: options given to the command that expect runs must not change
	// the outer one's board or output form.
	int saved_board = cmd_board_;
	bool saved_json = cmd_json_;
	cmd_json_ = cmd_json_ || o.json;
	std::string name = found ? found->name : "help";
	int status;
	// An empty device means no -d was given. cmd_board_ changes only once the options and the
	// board have proved good, so a usage error is reported under the previous board.
	int b = o.device.empty() ? cmd_board_ : parse_device(o.device);
	if (!bad.empty()) {
		status = usage(name, bad, item);
	} else if (b < 0) {
		status = usage(name, "no board '" + o.device + "' (boards 0-" +
					     std::to_string(host_->count() - 1) + ")",
			       o.device);
	} else {
		cmd_board_ = b;
		// Without a found command only the lone --help gets this far, so testing found here also
		// guards the call through found->fn.
		if (o.help || !found)	/* "--help" alone, or "state --help" */
			status = do_help(found ? std::vector<std::string>{ found->name } : rest);
		else
			status = (this->*found->fn)(rest);
	}
	cmd_board_ = saved_board;
	cmd_json_ = saved_json;
	return status;
}
