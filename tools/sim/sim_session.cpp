// SPDX-License-Identifier: GPL-2.0
/*
 * sim_session.cpp - life of a simulator session and its command dispatch.
 */
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "kelo.h"
#include "sim_session.h"
#include "ukern.h"

namespace {

constexpr double sim_max_sleep_s = 600;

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

std::vector<std::string> split_words(const std::string &s)
{
	std::istringstream in(s);
	std::vector<std::string> words;
	for (std::string w; in >> w;)
		words.push_back(w);
	return words;
}

int worse(int a, int b)
{
	return a > b ? a : b;
}

} // namespace

sim_session::sim_session(const sim_options &opt, std::ostream &out, std::ostream &err)
	: opt_(opt), out_(out), err_(err), klog_(out)
{
	klog_.set_echo(!opt_.quiet);
	ukern::reset(ukern::clock_mode::real_time);
	ukern::log_set_listener([this](const std::string &bytes) { klog_.write(bytes); });
	log_ = std::make_unique<sim_log_source>();

	if (!opt_.quiet)
		out_ << "kelo-sim: " << opt_.boards << " simulated board" << (opt_.boards == 1 ? "" : "s")
	     << ", keep-alive tick in real time\n";
	tavo_lib_init();
	klog_.flush();

	host_ = std::make_unique<sim_host>(opt_.boards);
	for (int i = 0; i < opt_.boards; i++) {
		transports_.push_back(std::make_unique<sim_transport>(*host_, i));
		transports_.back()->set_after([this] { klog_.flush(); });
		clients_.push_back(std::make_unique<kelo::client>(*transports_.back()));
		bind_us_.push_back(0);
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
		out_ << "sim: binding board " << i << " as " << device_name(std::to_string(i))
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
		out_ << "sim: board " << i << " unbound (tick stopped)\n" << std::flush;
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
	if (d.empty() || d.size() > 3 || d.find_first_not_of("0123456789") != std::string::npos)
		return -1;
	int n = std::atoi(d.c_str());
	return n < host_->count() ? n : -1;
}

std::string sim_session::device_name(const std::string &device) const
{
	int n = parse_device(device);
	return n < 0 ? device : "sim:kelo" + std::to_string(n);
}

bool sim_session::open(const std::string &device, cli_board *b, std::string *why)
{
	int n = parse_device(device);
	if (n < 0) {
		*why = std::strerror(ENODEV);
		return false;
	}
	b->client = clients_[std::size_t(n)].get();
	b->log = log_.get();
	return true;
}

void sim_session::run_line(const std::string &line)
{
	std::string text = line.substr(0, line.find('#'));
	std::size_t start = 0;
	while (!quit_ && start <= text.size()) {
		std::size_t semi = text.find(';', start);
		std::string one = text.substr(start, semi == std::string::npos ? semi : semi - start);
		start = semi == std::string::npos ? text.size() + 1 : semi + 1;

		std::vector<std::string> args = split_words(one);
		if (args.empty())
			continue;
		if (opt_.echo && !opt_.quiet && args[0] != "echo") {
			std::string shown;
			for (const std::string &a : args)
				shown += (shown.empty() ? "" : " ") + a;
			out_ << prompt() << shown << "\n" << std::flush;
		}
		worst_ = worse(worst_, run_command(args));
		out_ << std::flush;
		err_ << std::flush;
	}
}

int sim_session::usage(const std::string &command, const std::string &what)
{
	err_ << "kelo-sim: " << command << ": " << what << "\n"
	     << "Type 'help' for the commands.\n";
	return exit_usage;
}

int sim_session::run_command(const std::vector<std::string> &args)
{
	const std::string &c = args[0];
	std::vector<std::string> rest(args.begin() + 1, args.end());
	if (c == "help" || c == "?")
		return do_help();
	if (c == "quit" || c == "exit") {
		quit_ = true;
		return exit_ok;
	}
	if (c == "echo") {
		std::string text;
		for (const std::string &a : rest)
			text += (text.empty() ? "" : " ") + a;
		out_ << text << "\n";
		return exit_ok;
	}
	if (c == "bind" || c == "unbind")
		return do_bind(rest, c == "bind");
	if (c == "board")
		return do_board(rest);
	if (c == "history" || c == "timeline")
		return do_history(rest);
	if (c == "fault")
		return do_fault(rest);
	if (c == "state")
		return do_state(rest);
	if (c == "sleep")
		return do_sleep(rest);
	if (c == "expect")
		return do_expect(rest);
	if (c == "log")
		return do_log(rest);

	std::vector<std::string> cli_args;
	if (opt_.json)
		cli_args.push_back("--json");
	cli_args.insert(cli_args.end(), args.begin(), args.end());
	int status = cli_main(cli_args, *this, out_, err_);
	klog_.flush();
	return status;
}

int sim_session::do_help()
{
	out_ << "Board commands (as kelo takes them; -d N or --json before one applies to it):\n";
	std::ostringstream cmds;
	cli_print_commands(cmds);
	std::string list = cmds.str().substr(cmds.str().find('\n') + 1);
	std::size_t opts = list.find("Options:");
	if (opts != std::string::npos)
		list.replace(opts, 8, "Options, before a board command:");
	out_ << list
	     << "\nSimulator commands:\n"
		"  bind [N] | unbind [N]          bind or unbind a board (default: the current one)\n"
		"  board N                        make board N the current board\n"
		"  history [LINE|all]             set-pin calls since bind, line 7 unless told (timeline)\n"
		"  state                          the board as the simulator sees it\n"
		"  fault noanswer ADDR [SKIP]     ADDR (7-bit, or mcu, regs, any) never acknowledges\n"
		"  fault short ADDR BYTES [SKIP]  reads at ADDR deliver at most BYTES\n"
		"  fault result ADDR VALUE [SKIP] transfers to ADDR return VALUE, nothing moves\n"
		"  fault late MS                  the controller replies MS ms after a request\n"
		"  fault clear                    no more faults\n"
		"  sleep SECONDS                  let the tick run\n"
		"  expect STATUS COMMAND...       run COMMAND; succeed if it exits with STATUS\n"
		"  log on|off                     show the kernel log lines or not\n"
		"  echo TEXT                      print TEXT\n"
		"  help | quit\n";
	return exit_ok;
}

/* Reads an optional board number; the current board without one. */
int sim_session::board_arg(const std::vector<std::string> &args, const char *command, int *board)
{
	*board = current_;
	if (args.empty())
		return exit_ok;
	int n = args.size() == 1 ? parse_device(args[0]) : -1;
	if (n < 0)
		return usage(command, "a board number 0-" + std::to_string(host_->count() - 1) +
					      " expected");
	*board = n;
	return exit_ok;
}

int sim_session::do_bind(const std::vector<std::string> &args, bool bind)
{
	int b;
	if (int s = board_arg(args, bind ? "bind" : "unbind", &b))
		return s;
	if (bind == host_->bound(b)) {
		err_ << "kelo-sim: " << (bind ? "bind" : "unbind") << ": board " << b << " is "
		     << (bind ? "bound" : "not bound") << " already\n";
		return exit_failed;
	}
	if (bind)
		bind_board(b, true);
	else
		unbind_board(b, true);
	return exit_ok;
}

int sim_session::do_board(const std::vector<std::string> &args)
{
	if (args.size() != 1)
		return usage("board", "a board number expected");
	int b;
	if (int s = board_arg(args, "board", &b))
		return s;
	current_ = b;
	out_ << "board=" << b << " device=" << device_name(std::to_string(b))
	     << " bound=" << (host_->bound(b) ? 1 : 0) << "\n";
	return exit_ok;
}

int sim_session::do_sleep(const std::vector<std::string> &args)
{
	char *end = nullptr;
	double s = args.size() == 1 ? std::strtod(args[0].c_str(), &end) : -1;
	if (args.size() != 1 || *end || !(s >= 0 && s <= sim_max_sleep_s))
		return usage("sleep", "SECONDS expected (0 to 600)");
	std::this_thread::sleep_for(std::chrono::microseconds(std::int64_t(s * 1e6)));
	return exit_ok;
}

int sim_session::do_expect(const std::vector<std::string> &args)
{
	unsigned want;
	if (args.size() < 2 || !cli_parse_u32(args[0], &want) || want > exit_usage)
		return usage("expect", "STATUS (0, 1 or 2) and a COMMAND expected");
	int got = run_command(std::vector<std::string>(args.begin() + 1, args.end()));
	if (got == int(want)) {
		out_ << "sim: exit status " << got << ", as expected\n";
		return exit_ok;
	}
	err_ << "kelo-sim: expect: exit status " << got << ", expected " << want << "\n";
	return exit_failed;
}

int sim_session::do_log(const std::vector<std::string> &args)
{
	if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
		return usage("log", "'on' or 'off' expected");
	klog_.set_echo(args[0] == "on");
	return exit_ok;
}
