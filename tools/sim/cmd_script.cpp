// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_script.cpp - the commands that shape a script: echo, sleep, expect,
 * log and quit.
 */
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "json.h"
#include "numbers.hpp"
#include "sim_session.h"
#include "sim_words.h"

/* quit STATUS: the session's exit status, as the shell's exit takes it. */
int sim_session::do_quit(const std::vector<std::string> &args)
{
	constexpr unsigned max_status = 255;
	unsigned n = 0;
	if (args.size() > 1 || (args.size() == 1 && !kelo::parse_count(args[0], &n, max_status)))
		return usage("quit", "STATUS (0-255) expected", join_words(args));
	// Only an explicit STATUS, 0 included, overwrites quit_status_; a bare quit leaves it as it
	// was.
	quit_ = true;
	if (args.size() == 1)
		quit_status_ = int(n);
	show("quit", cmd_board_, json_obj().num("status", status()).text(), "");
	return exit_ok;
}

int sim_session::do_echo(const std::vector<std::string> &args)
{
	show("echo", cmd_board_, json_obj().str("text", join_words(args)).text(),
	     join_words(args) + "\n");
	return exit_ok;
}

/* Sleeps in short steps, so that Ctrl-C ends it at once. */
int sim_session::do_sleep(const std::vector<std::string> &args)
{
	constexpr double max_s = 600;
	// Digits with at most one dot, so that the signs, exponents, "inf" and "nan" that strtod would
	// accept are refused; ".5" and "5." pass.
	bool number = args.size() == 1 && !args[0].empty() &&
		      args[0].find_first_not_of("0123456789.") == std::string::npos &&
		      args[0].find('.') == args[0].rfind('.') && args[0] != ".";
	double s = number ? std::strtod(args[0].c_str(), nullptr) : -1;
	if (!number || s > max_s)
		return usage("sleep", "SECONDS expected (0 to 600)", join_words(args));
	auto end = std::chrono::steady_clock::now() +
		   std::chrono::microseconds(std::int64_t(s * 1e6));
	constexpr auto step = std::chrono::milliseconds(10);
	while (!sim_interrupted) {
		auto now = std::chrono::steady_clock::now();
		if (now >= end)
			break;
		// The last step is cut to what remains, so the sleep doesn't overshoot by a whole step.
		// watch_controllers runs after each step, so it is called throughout a long sleep too.
		std::this_thread::sleep_for(end - now < step ? end - now : step);
		watch_controllers();
	}
	// ms is the time asked for, rounded to the nearest millisecond (0.0126 gives 13), even if the
	// sleep was cut short; "interrupted" tells the two apart.
	show("sleep", cmd_board_,
	     json_obj()
		     .num("ms", (long long)(s * 1000 + 0.5))
		     .boolean("interrupted", sim_interrupted != 0)
		     .text(),
	     "");
	return exit_ok;
}

int sim_session::do_expect(const std::vector<std::string> &args)
{
	unsigned want;
	if (args.size() < 2 || !kelo::parse_count(args[0], &want, exit_usage))
		return usage("expect", "STATUS (0, 1 or 2) and a COMMAND expected",
			     args.empty() ? "" : args[0]);
	/* Under --json the command's document goes inside expect's: one per command. */
	std::ostringstream captured;
	// rdbuf returns the old buffer, which has to be back in place before expect shows its own
	// result and before captured is destroyed. Without --json nothing is swapped and the command
	// prints directly.
	std::streambuf *out_buf = cmd_json_ ? out_.rdbuf(captured.rdbuf()) : nullptr;
	// Runs the words after STATUS as a command of their own: "expect 2 log maybe" runs "log
	// maybe", whose usage error is then the expected outcome.
	int got = run_command(std::vector<std::string>(args.begin() + 1, args.end()));
	if (out_buf)
		out_.rdbuf(out_buf);
	std::string doc = captured.str();
	// The document becomes a raw member of expect's, so its closing newlines are dropped.
	while (!doc.empty() && doc.back() == '\n')
		doc.pop_back();
	if (got == int(want)) {
		show("expect", cmd_board_, json_obj().num("status", got).raw("output", doc).text(),
		     "sim: exit status " + std::to_string(got) + ", as expected\n");
		return exit_ok;
	}
	// A mismatch is exit_failed whatever the command returned, even if that was 0. The message
	// goes to err_ in both modes, and --json adds a document on out_.
	std::string what = "exit status " + std::to_string(got) + ", expected " + std::to_string(want);
	err_ << opt_.prog << ": expect: " << what << "\n";
	if (cmd_json_)
		out_ << json_failure(device_name(default_device()), "expect",
				     json_obj()
					     .num("errno", EINVAL)
					     .str("name", kelo::errno_name(EINVAL))
					     .str("message", what)
					     .raw("output", doc)
					     .text())
		     << "\n";
	return exit_failed;
}

int sim_session::do_log(const std::vector<std::string> &args)
{
	if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
		return usage("log", "'on' or 'off' expected", join_words(args));
	// Switches only the echo of klog_.
	klog_.set_echo(args[0] == "on");
	show("log", cmd_board_, json_obj().boolean("log", args[0] == "on").text(), "");
	return exit_ok;
}
