// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_main.cpp - kelo: board commands on the host module's device nodes,
 * and "kelo sim ..." for the simulator where it is built in.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "dev_env.h"
#include "kelo_main.h"

namespace {

void print_help(bool have_sim)
{
	std::cout << "Usage: kelo [OPTIONS] COMMAND [ARGS...]\n";
	if (have_sim)
		std::cout << "       kelo sim [SIM OPTIONS]   (see kelo sim --help)\n";
	std::cout << "\nBoard commands for TAVO kelo-z7-r10 capture boards.\n\n";
	cli_print_commands(std::cout);
	std::cout << "\nExit status: 0 success, 1 the board refused or failed, 2 usage error.\n";
}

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

int kelo_main(int argc, char **argv, kelo_sim_main_fn sim_main)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	if (!args.empty() && args[0] == "sim") {
		if (!sim_main) {
			std::cerr << "kelo: sim: this kelo is built without the simulator\n";
			return exit_usage;
		}
		return sim_main(argc - 1, argv + 1);
	}
	if (is_help(args)) {
		print_help(sim_main != nullptr);
		return exit_ok;
	}
	dev_env env;
	int status = cli_main(args, env, std::cout, std::cerr);
	std::cout.flush();
	return status;
}
