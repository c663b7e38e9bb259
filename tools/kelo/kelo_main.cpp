// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_main.cpp - kelo: board commands on the host module's device nodes,
 * and "kelo sim ..." for the simulator where it is built in.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "dev_env.h"
#include "kelo_main.h"

namespace {

/* --help before the command: the help that names the simulator where it is in. */
bool is_help(const std::vector<std::string> &args)
{
	for (const std::string &a : args) {
		if (a == "-h" || a == "--help")
			return true;
		if (a.empty() || a[0] != '-')
			return false;	/* a command's own arguments follow */
	}
	return false;
}

} // namespace

int kelo_close_stdout(int status)
{
	/* As coreutils do: output that could not be written is a failure. */
	errno = 0;
	std::cout.flush();
	if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
		int e = errno ? errno : EIO;
		std::cerr << "kelo: write error: " << std::strerror(e) << "\n";
		return status > exit_failed ? status : exit_failed;
	}
	return status;
}

int kelo_main(int argc, char **argv, kelo_sim_main_fn sim_main)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	if (!args.empty() && args[0] == "sim") {
		if (!sim_main) {
			std::cerr << "kelo: sim: this kelo is built without the simulator\n";
			return exit_usage;
		}
		return kelo_close_stdout(sim_main(argc - 1, argv + 1));
	}
	/* The bash completion asks: the words that may follow those given. */
	if (!args.empty() && args[0] == "--complete") {
		std::vector<std::string> typed(args.begin() + 1, args.end());
		for (const std::string &w : cli_complete(typed, sim_main != nullptr))
			std::cout << w << "\n";
		return kelo_close_stdout(exit_ok);
	}
	if (is_help(args)) {
		cli_print_help(std::cout, sim_main != nullptr);
		return kelo_close_stdout(exit_ok);
	}
	dev_env env;
	return kelo_close_stdout(cli_main(args, env, std::cout, std::cerr));
}
