// SPDX-License-Identifier: GPL-2.0
/*
 * sim_main.cpp - kelo sim: runs the library with simulated boards and takes
 * kelo's commands interactively, from a script or as a tour.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "numbers.hpp"
#include "sim_main.h"
#include "sim_prompt.h"
#include "sim_session.h"

namespace {

constexpr unsigned sim_max_boards = 8;
constexpr int tour_boards = 2;	/* the tour shows that boards keep their own ticks */
constexpr unsigned tour_wdt_timeout_ms = 2000;	/* so that it shows an expiry soon */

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
		   "  -e, --errexit       stop at the first command that fails\n"
		   "  -w, --wdt-timeout S the controller's watchdog: line 7 still for S seconds\n"
		   "                      (1-600, default 5) with it on resets the board\n"
		   "  -t, --tour          walk through every command (watchdog timeout 2 s)\n"
		   "  -j, --json          one JSON document per command, the simulator's own too\n"
		   "  -q, --quiet         show neither kernel log lines nor the commands run\n"
		   "  -h, --help          this help\n"
		   "\n"
		   "Type 'help' at the prompt for the commands; Ctrl-C stops the running command\n"
		   "or sleep, Ctrl-D or 'quit' unbinds the boards and leaves.\n"
		   "Exit status: the worst of the commands run: 0 success, 1 refused or failed,\n"
		   "2 usage error.\n";
}

const option long_options[] = {
	{ "boards", required_argument, nullptr, 'b' },
	{ "run", required_argument, nullptr, 'r' },
	{ "file", required_argument, nullptr, 'f' },
	{ "errexit", no_argument, nullptr, 'e' },
	{ "wdt-timeout", required_argument, nullptr, 'w' },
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

/* The whole of a script file; 0 or the errno that stopped the reading. */
int read_script(const std::string &file, std::string *text)
{
	int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat st;
	if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
		::close(fd);
		return EISDIR;
	}
	char buf[4096];
	for (;;) {
		ssize_t n = ::read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			int e = errno;
			::close(fd);
			return e;
		}
		if (n == 0)
			break;
		text->append(buf, std::size_t(n));
	}
	::close(fd);
	return 0;
}

/* name: how failures name the script's lines ("" for none). */
void run_stream(sim_session &s, std::istream &in, const std::string &name)
{
	int lineno = 0;
	for (std::string line; !s.done() && std::getline(in, line);) {
		lineno++;
		s.run_line(line, name.empty() ? "" : name + ":" + std::to_string(lineno));
	}
}

} // namespace

int sim_main(int argc, char **argv)
{
	sim_options opt;
	std::string script, file;
	bool have_script = false, have_file = false, tour = false, have_timeout = false;

	/* The bash completion asks for the options, from the table getopt reads. */
	if (argc > 1 && std::string(argv[1]) == "--complete") {
		for (const option *o = long_options; o->name; o++)
			std::cout << "-" << char(o->val) << "\n--" << o->name << "\n";
		return 0;
	}
	optind = 0;
	opterr = 0;
	int c;
	while ((c = getopt_long(argc, argv, ":b:r:f:ew:tjqh", long_options, nullptr)) != -1) {
		switch (c) {
		case 'b': {
			unsigned n;
			if (!kelo::parse_count(optarg, &n, sim_max_boards) || n < 1)
				return usage(std::string("--boards: a number 1-8 expected, not '") + optarg +
					     "'");
			opt.boards = int(n);
			break;
		}
		case 'r':
			script += std::string(optarg) + "\n";
			have_script = true;
			break;
		case 'f':
			file = optarg;
			have_file = true;
			if (file.empty())
				return usage("--file: a file name expected ('-' for stdin)");
			break;
		case 'e':
			opt.errexit = true;
			break;
		case 'w': {
			unsigned s;
			if (!kelo::parse_count(optarg, &s, 600) || s < 1)
				return usage(std::string("--wdt-timeout: seconds 1-600 expected, not '") +
					     optarg + "'");
			opt.wdt_timeout_ms = s * 1000;
			have_timeout = true;
			break;
		}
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
	if (int(tour) + int(have_script) + int(have_file) > 1)
		return usage("--tour, --run and --file exclude one another");

	std::string file_text;
	if (have_file && file != "-") {
		if (int e = read_script(file, &file_text)) {
			std::cerr << "kelo sim: " << file << ": " << std::strerror(e) << "\n";
			return 1;
		}
	}
	bool interactive = !tour && !have_script && !have_file && isatty(0);
	if (tour && opt.boards < tour_boards)
		opt.boards = tour_boards;
	if (tour && !have_timeout)
		opt.wdt_timeout_ms = tour_wdt_timeout_ms;
	opt.echo = !interactive;

	sim_session s(opt, std::cout, std::cerr);
	if (tour) {
		std::istringstream t(sim_tour_script);
		run_stream(s, t, "");
	} else if (have_script) {
		std::istringstream t(script);
		run_stream(s, t, "");
	} else if (have_file && file != "-") {
		std::istringstream t(file_text);
		run_stream(s, t, file);
	} else if (interactive) {
		sim_prompt_run(s);
	} else {
		run_stream(s, std::cin, "stdin");
	}
	return s.status();
}
