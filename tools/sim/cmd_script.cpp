// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_script.cpp - the commands that shape a script: echo, sleep, expect,
 * log and quit.
 */
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "json.h"
#include "numbers.hpp"
#include "sim_session.h"
#include "sim_words.h"

int sim_session::do_quit(const std::vector<std::string> &)
{
	quit_ = true;
	return exit_ok;
}

int sim_session::do_echo(const std::vector<std::string> &args)
{
	out_ << join_words(args) << "\n";
	return exit_ok;
}

/* Sleeps in short steps, so that Ctrl-C ends it at once. */
int sim_session::do_sleep(const std::vector<std::string> &args)
{
	constexpr double max_s = 600;
	bool number = args.size() == 1 && !args[0].empty() &&
		      args[0].find_first_not_of("0123456789.") == std::string::npos &&
		      args[0].find('.') == args[0].rfind('.') && args[0] != ".";
	double s = number ? std::strtod(args[0].c_str(), nullptr) : -1;
	if (!number || s > max_s)
		return usage("sleep", "SECONDS expected (0 to 600)");
	auto end = std::chrono::steady_clock::now() +
		   std::chrono::microseconds(std::int64_t(s * 1e6));
	constexpr auto step = std::chrono::milliseconds(10);
	while (!sim_interrupted) {
		auto now = std::chrono::steady_clock::now();
		if (now >= end)
			break;
		std::this_thread::sleep_for(end - now < step ? end - now : step);
		watch_controllers();
	}
	return exit_ok;
}

int sim_session::do_expect(const std::vector<std::string> &args)
{
	unsigned want;
	if (args.size() < 2 || !kelo::parse_count(args[0], &want, exit_usage))
		return usage("expect", "STATUS (0, 1 or 2) and a COMMAND expected");
	int got = run_command(std::vector<std::string>(args.begin() + 1, args.end()));
	if (got == int(want)) {
		show("expect", current_, json_obj().num("status", got).text(),
		     "sim: exit status " + std::to_string(got) + ", as expected\n");
		return exit_ok;
	}
	return fail("expect", current_, EINVAL,
		    "exit status " + std::to_string(got) + ", expected " + std::to_string(want));
}

int sim_session::do_log(const std::vector<std::string> &args)
{
	if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
		return usage("log", "'on' or 'off' expected");
	klog_.set_echo(args[0] == "on");
	return exit_ok;
}
