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

int kelo_main(int argc, char **argv, kelo_sim_main_fn sim_main)
{
	std::vector<std::string> args(argv + 1, argv + argc);
	/* The bash completion asks: the words that may follow those given. */
	if (!args.empty() && args[0] == "--complete") {
		std::vector<std::string> typed(args.begin() + 1, args.end());
		for (const std::string &w : cli_complete(typed, sim_main != nullptr))
			std::cout << w << "\n";
		return exit_ok;
	}
	/* The command is the first word that is not an option: "kelo --json sim" too. */
	cli_options o;
	std::vector<std::string> words;
	std::string item;
	cli_parse_options(args, false, &o, &words, &item);
	if (!words.empty() && words[0] == "sim") {
		if (!sim_main) {
			std::cerr << "kelo: sim: this kelo is built without the simulator\n";
			return exit_usage;
		}
		/* The simulator takes the options given before "sim" as its own. */
		std::size_t at = 1 + args.size() - words.size();	/* argv's "sim" */
		std::vector<char *> sim_argv = { const_cast<char *>("sim") };
		for (int i = 1; i < argc; i++)
			if (std::size_t(i) != at)
				sim_argv.push_back(argv[i]);
		sim_argv.push_back(nullptr);
		return sim_main(int(sim_argv.size()) - 1, sim_argv.data());
	}
	dev_env env(sim_main != nullptr);
	return cli_main(args, env, std::cout, std::cerr);
}
