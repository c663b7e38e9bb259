// SPDX-License-Identifier: GPL-2.0
/*
 * sim_main.cpp - kelo sim: runs the library with simulated boards and takes
 * kelo's commands interactively, from a script or as a tour.
 */
#include <cstdlib>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim_main.h"
#include "sim_session.h"

namespace {

constexpr int sim_max_boards = 8;
constexpr int tour_boards = 2;	/* the tour shows that boards keep their own ticks */

void print_help()
{
	std::cout
		<< "Usage: kelo sim [OPTIONS]\n"
		   "\n"
		   "Runs the kelo-z7-r10 library in user space with simulated boards, the\n"
		   "keep-alive tick in real time, and takes kelo's commands: from a tty with a\n"
		   "prompt, from a script, or from stdin. Kernel log lines show as \"[kernel] ...\".\n"
		   "\n"
		   "Options:\n"
		   "  -b, --boards N      simulate N boards (1-8, default 1)\n"
		   "  -r, --run SCRIPT    run the commands of SCRIPT, separated by ';' or newlines\n"
		   "  -f, --file FILE     run the commands in FILE ('-' for stdin)\n"
		   "  -t, --tour          walk through every command\n"
		   "  -j, --json          kelo --json for every board command\n"
		   "  -q, --quiet         show neither kernel log lines nor the commands run\n"
		   "  -h, --help          this help\n"
		   "\n"
		   "Type 'help' at the prompt for the commands.\n"
		   "Exit status: the worst of the commands run: 0 success, 1 refused or failed,\n"
		   "2 usage error.\n";
}

const option long_options[] = {
	{ "boards", required_argument, nullptr, 'b' },
	{ "run", required_argument, nullptr, 'r' },
	{ "file", required_argument, nullptr, 'f' },
	{ "tour", no_argument, nullptr, 't' },
	{ "json", no_argument, nullptr, 'j' },
	{ "quiet", no_argument, nullptr, 'q' },
	{ "help", no_argument, nullptr, 'h' },
	{ nullptr, 0, nullptr, 0 },
};

int usage(const std::string &what)
{
	std::cerr << "kelo sim: " << what << "\nTry 'kelo sim --help' for more information.\n";
	return 2;
}

void run_stream(sim_session &s, std::istream &in)
{
	for (std::string line; !s.done() && std::getline(in, line);)
		s.run_line(line);
}

void run_interactive(sim_session &s)
{
	std::cout << "Type 'help' for the commands, 'quit' to leave.\n";
	while (!s.done()) {
		std::cout << s.prompt() << std::flush;
		std::string line;
		if (!std::getline(std::cin, line)) {
			std::cout << "\n";
			break;
		}
		s.run_line(line);
	}
}

} // namespace

int sim_main(int argc, char **argv)
{
	sim_options opt;
	std::string script, file;
	bool have_script = false, tour = false;

	optind = 0;
	opterr = 0;
	int c;
	while ((c = getopt_long(argc, argv, ":b:r:f:tjqh", long_options, nullptr)) != -1) {
		switch (c) {
		case 'b': {
			char *end = nullptr;
			long n = std::strtol(optarg, &end, 10);
			if (*end || n < 1 || n > sim_max_boards)
				return usage("--boards: a number 1-8 expected");
			opt.boards = int(n);
			break;
		}
		case 'r':
			script += std::string(optarg) + "\n";
			have_script = true;
			break;
		case 'f':
			file = optarg;
			break;
		case 't':
			tour = true;
			break;
		case 'j':
			opt.json = true;
			break;
		case 'q':
			opt.quiet = true;
			break;
		case 'h':
			print_help();
			return 0;
		case ':':
			return usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
		default:
			return usage(std::string("unknown option '") + argv[optind - 1] + "'");
		}
	}
	if (optind < argc)
		return usage(std::string("unexpected argument '") + argv[optind] + "'");
	if (int(tour) + int(have_script) + int(!file.empty()) > 1)
		return usage("--tour, --run and --file exclude one another");

	std::ifstream in;
	if (!file.empty() && file != "-") {
		in.open(file);
		if (!in)
			return std::cerr << "kelo sim: " << file << ": cannot open\n", 1;
	}
	bool interactive = !tour && !have_script && file.empty() && isatty(0);
	if (tour && opt.boards < tour_boards)
		opt.boards = tour_boards;
	opt.echo = !interactive;

	sim_session s(opt, std::cout, std::cerr);
	if (tour) {
		std::istringstream t(sim_tour_script);
		run_stream(s, t);
	} else if (have_script) {
		std::istringstream t(script);
		run_stream(s, t);
	} else if (in.is_open()) {
		run_stream(s, in);
	} else if (interactive) {
		run_interactive(s);
	} else {
		run_stream(s, std::cin);
	}
	return s.status();
}
