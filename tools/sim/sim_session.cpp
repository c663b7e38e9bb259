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

volatile std::sig_atomic_t sim_interrupted = 0;

const sim_session::command sim_session::commands[] = {
	{ "help", "?", &sim_session::do_help, "help", "the commands", "" },
	{ "bind", nullptr, &sim_session::do_bind, "bind [N]",
	  "bind a board (default: the current one); a bound board restarts", "" },
	{ "unbind", nullptr, &sim_session::do_unbind, "unbind [N]",
	  "unbind a board: its tick stops, its commands return ENODEV", "" },
	{ "board", nullptr, &sim_session::do_board, "board [N]",
	  "make board N the current board; alone: which board is current", "" },
	{ "history", "timeline", &sim_session::do_history, "history [LINE|all] [wave]",
	  "set-pin calls since bind, line 7 unless told; wave draws it", "all wave" },
	{ "state", nullptr, &sim_session::do_state, "state", "the board as the simulator sees it", "" },
	{ "fault", nullptr, &sim_session::do_fault, "fault [KIND ...|clear]",
	  "inject a bus fault (below); alone: the active faults",
	  "clear" },	/* and the board model's fault kinds */
	{ "sleep", nullptr, &sim_session::do_sleep, "sleep SECONDS",
	  "let the tick run (Ctrl-C stops it)", "" },
	{ "expect", nullptr, &sim_session::do_expect, "expect STATUS COMMAND...",
	  "run COMMAND; succeed if it exits with STATUS", "" },
	{ "log", nullptr, &sim_session::do_log, "log on|off", "show the kernel log lines or not",
	  "on off" },
	{ "echo", nullptr, &sim_session::do_echo, "echo TEXT", "print TEXT", "" },
	{ "quit", "exit", &sim_session::do_quit, "quit", "unbind every board and leave (also Ctrl-D)",
	  "" },
};
const std::size_t sim_session::command_count = sizeof(commands) / sizeof(commands[0]);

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
		return mark_ < all.size() ? all.substr(mark_) : std::string();
	}

private:
	std::size_t mark_ = 0;
};

int worse(int a, int b)
{
	return a > b ? a : b;
}

} // namespace

sim_session::sim_session(const sim_options &opt, std::ostream &out, std::ostream &err)
	: opt_(opt), out_(out), err_(err), note_(opt.json ? err : out), klog_(note_)
{
	klog_.set_echo(!opt_.quiet);
	ukern::reset(ukern::clock_mode::real_time);
	ukern::log_set_listener([this](const std::string &bytes) { klog_.write(bytes); });
	log_ = std::make_unique<sim_log_source>();

	if (!opt_.quiet)
		note_ << "kelo-sim: " << opt_.boards << " simulated board" << (opt_.boards == 1 ? "" : "s")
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
	}
	for (int i = 0; i < opt_.boards; i++)
		bind_board(i, !opt_.quiet);
	out_ << std::flush;
}

sim_session::~sim_session()
{
	for (int i = 0; i < host_->count(); i++)
		if (host_->bound(i))
			unbind_board(i, !opt_.quiet);
	tavo_lib_remove();
	klog_.flush();
	out_ << std::flush;
	host_.reset();
	ukern::log_set_listener(nullptr);
	ukern::shutdown();
}

void sim_session::bind_board(int i, bool announce)
{
	if (announce)
		note_ << "sim: " << (host_->bound(i) ? "restarting" : "binding") << " board " << i
		     << " as " << device_name(std::to_string(i))
		     << ": lines 5, 6, 7 to 1, 0, 1, first tick in 1000 ms\n"
		     << std::flush;
	bind_us_[std::size_t(i)] = ukern::now_us();
	host_->bind(i);
	klog_.flush();
}

void sim_session::unbind_board(int i, bool announce)
{
	host_->unbind(i);
	klog_.flush();
	if (announce)
		note_ << "sim: board " << i << " unbound (tick stopped)\n" << std::flush;
}

std::string sim_session::prompt() const
{
	return "kelo-sim:" + std::to_string(current_) + "> ";
}

std::string sim_session::default_device() const
{
	return std::to_string(current_);
}

int sim_session::parse_device(const std::string &device) const
{
	std::string d = device;
	for (const char *prefix : { "sim:", "/dev/", "kelo" })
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
	return n < 0 ? device : "sim:kelo" + std::to_string(n);
}

int sim_session::open(const std::string &device, cli_board *b)
{
	int n = parse_device(device);
	if (n < 0)
		return ENODEV;
	b->client = clients_[std::size_t(n)].get();
	b->log = log_.get();
	return 0;
}

kick_state sim_session::kicking(const std::string &device) const
{
	int n = parse_device(device);
	if (n < 0 || !host_->bound(n))
		return kick_state::unknown;
	return host_->wdt_flag(n) == 1 ? kick_state::on : kick_state::off;
}

void sim_session::run_line(const std::string &line, const std::string &where)
{
	std::string text = line.substr(0, line.find('#'));
	std::size_t start = 0;
	while (!quit_ && !sim_interrupted && start <= text.size()) {
		std::size_t semi = text.find(';', start);
		std::string one = text.substr(start, semi == std::string::npos ? semi : semi - start);
		start = semi == std::string::npos ? text.size() + 1 : semi + 1;

		std::vector<std::string> args = split_words(one);
		if (args.empty())
			continue;
		if (opt_.echo && !opt_.quiet && args[0] != "echo")
			note_ << prompt() << join_words(args) << "\n" << std::flush;
		int status = run_command(args);
		watch_controllers();
		worst_ = worse(worst_, status);
		out_ << std::flush;
		if (status != exit_ok && !where.empty())
			err_ << "kelo-sim: " << where << ": '" << join_words(args) << "' exited with status "
			     << status << "\n";
		if (status != exit_ok && opt_.errexit) {
			err_ << "kelo-sim: stopping at the first failure\n";
			quit_ = true;
		}
		err_ << std::flush;
	}
	if (sim_interrupted)
		note_ << "\nsim: interrupted\n" << std::flush;	/* after the tty's "^C" */
}

int sim_session::usage(const std::string &command, const std::string &what)
{
	err_ << "kelo-sim: " << command << ": " << what << "\n"
	     << "Type 'help' for the commands.\n";
	if (opt_.json)
		out_ << json_failure(device_name(default_device()), command,
				     json_error(EINVAL, what, true))
		     << "\n";
	return exit_usage;
}

int sim_session::fail(const std::string &command, int board, int errnum, const std::string &what)
{
	err_ << "kelo-sim: " << command << ": " << what << "\n";
	if (opt_.json)
		out_ << json_failure(device_name(std::to_string(board)), command,
				     json_error(errnum, what, false))
		     << "\n";
	return exit_failed;
}

void sim_session::show(const std::string &command, int board, const std::string &result_json,
		       const std::string &plain)
{
	if (opt_.json)
		out_ << json_result(device_name(std::to_string(board)), command, result_json) << "\n";
	else
		out_ << plain;
}

int sim_session::run_command(const std::vector<std::string> &args)
{
	std::vector<std::string> rest(args.begin() + 1, args.end());
	for (const command &c : commands)
		if (args[0] == c.name || (c.alias && args[0] == c.alias))
			return (this->*c.fn)(rest);

	std::vector<std::string> cli_args;
	if (opt_.json)
		cli_args.push_back("--json");
	cli_args.insert(cli_args.end(), args.begin(), args.end());
	int status = cli_main(cli_args, *this, out_, err_);
	klog_.flush();
	return status;
}
