// SPDX-License-Identifier: GPL-2.0
/*
 * sim_main.cpp - kelo sim: runs the library with simulated boards and takes
 * kelo's commands interactively, from a script or as a tour.
 */
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <langinfo.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli.h"
#include "numbers.hpp"
#include "option_table.h"
#include "sim_main.h"
#include "sim_prompt.h"
#include "sim_session.h"
#include "sim_words.h"

namespace {

// The help row and the error for --boards spell out "1-8", so they have to change with this.
constexpr unsigned sim_max_boards = 8;
constexpr int tour_boards = 2;	/* the tour shows that boards keep their own ticks */
constexpr unsigned tour_wdt_timeout_ms = 2000;	/* so that it shows an expiry soon */

/* "kelo" under kelo sim, "kelo-sim" on its own: the name its messages give. */
struct sim_voice {
	// Filled once at the start of sim_main and passed to whatever prints before a session exists;
	// the session gets prog through its options.
	std::string prog;	/* begins every message */
	std::string invoked;	/* "kelo sim" or "kelo-sim", for the help */
};

/* The simulator's options: getopt_long's table, its letters, --help and --complete from one list. */
struct option_row {
	char letter;
	const char *name;
	const char *arg;	/* the argument's name in --help, or nullptr */
	const char *help;
};
const option_row option_rows[] = {
	{ 'b', "boards", "N", "simulate N boards, 1-8 (default 1)" },
	{ 'r', "run", "SCRIPT", "run SCRIPT: commands separated by ';'" },
	{ 'f', "file", "FILE", "run the commands in FILE ('-': stdin)" },
	{ 'e', "errexit", nullptr, "stop at the first command that fails" },
	{ 'w', "wdt-timeout", "S", "controller watchdog timeout, 1-600 s (5)" },
	{ 'n', "nowayout", nullptr, "the watchdog devices cannot be stopped once started" },
	/* kelo's -d, handed on by "kelo -d N sim" too */
	{ 'd', "device", "N", "board N is the current board at the start" },
	{ 't', "tour", nullptr, "walk through every command (timeout 2 s)" },
	{ 'j', "json", nullptr, "one JSON document per command on stdout" },
	{ 'q', "quiet", nullptr, "no kernel lines, banners or commands echoed" },
	{ 'h', "help", nullptr, "this help" },
	{ 'V', "version", nullptr, "the version" },
};

void print_help(const sim_voice &v)
{
	std::cout << "Usage: " << v.invoked << " [OPTIONS]\n\n";
	cli_print_text(std::cout,
		       "Runs the kelo-z7-r10 library in user space with simulated boards, the "
		       "keep-alive tick in real time, and takes kelo's commands: from a tty with "
		       "a prompt, from a script, or from stdin. Results go to stdout; errors, "
		       "banners, the commands of a script and the kernel log lines (\"[kernel] "
		       "...\") to stderr.");
	std::cout << "\nOptions:\n";
	for (const option_row &r : option_rows)
		cli_print_row(std::cout, option_form(r), r.help);
	std::cout << "\n";
	cli_print_text(std::cout,
		       "Type 'help' at the prompt for the commands; Ctrl-C stops the running "
		       "command or sleep, Ctrl-D or 'quit' unbinds the boards and leaves.");
	cli_print_text(std::cout,
		       "Exit status: at a prompt 0, or quit's STATUS; of a script or the tour, "
		       "the worst of the commands run: 0 success, 1 refused or failed, 2 usage "
		       "error.");
}

// Returns the status so that a caller can print and leave in one statement. It runs before there
// is a session, so the message is plain text even with --json.
int usage(const sim_voice &v, const std::string &what)
{
	std::cerr << v.prog << ": " << what << "\nTry '" << v.invoked
		  << " --help' for more information.\n";
	return exit_usage;
}

/* The whole of a script file; 0 or the errno that stopped the reading. */
int read_script(const std::string &file, std::string *text)
{
	// The file is read whole before the session starts, so a missing script fails before any board
	// is bound.
	int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat st;
	// open() succeeds on a directory when it is read-only, so the case is told apart here. If
	// fstat itself fails, the reading goes on and reports its own error.
	if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
		::close(fd);
		return EISDIR;
	}
	char buf[4096];
	for (;;) {
		ssize_t n = ::read(fd, buf, sizeof(buf));
		// A signal that cut the read short is no failure; the read is tried again.
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			// Saved first, because close() may change errno.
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
		if (!lineno++)
			line = without_bom(line);
		int first = lineno;
		/* A trailing backslash joins the next line, as in sh. */
		for (std::string more; line_continues(line) && std::getline(in, more); lineno++)
			line = line.substr(0, line.size() - 1) + more;
		if (line_continues(line))
			line.pop_back();
		s.run_line(line, name.empty() ? "" : name + ":" + std::to_string(first));
	}
}

} // namespace

int sim_main(int argc, char **argv)
{
	/* The prompt's line editor keeps non-ASCII text only under the user's locale. */
	std::setlocale(LC_CTYPE, "");
	sim_voice v = { "kelo-sim", "kelo-sim" };
	if (std::string(argv[0]) == "sim")
		v = { "kelo", "kelo sim" };
	sim_options opt;
	opt.prog = v.prog;
	opt.ascii = std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
	std::string script, file, device;
	bool have_script = false, have_file = false, tour = false, have_timeout = false;

	/* The bash completion asks for the options, from the table getopt reads. */
	if (argc > 1 && std::string(argv[1]) == "--complete") {
		for (const option_row &r : option_rows)
			std::cout << "-" << r.letter << "\n--" << r.name << "\n";
		return 0;
	}
	const std::vector<option> longs = getopt_table(option_rows);
	const std::string letters = getopt_letters(option_rows, ":");
	optind = 0;
	opterr = 0;
	int c;
	while ((c = getopt_long(argc, argv, letters.c_str(), longs.data(), nullptr)) != -1) {
		switch (c) {
		case 'b': {
			unsigned n;
			if (!kelo::parse_count(optarg, &n, sim_max_boards) || n < 1)
				return usage(v, std::string("--boards: a number 1-8 expected, not '") + optarg +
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
				return usage(v, "--file: a file name expected ('-' for stdin)");
			break;
		case 'e':
			opt.errexit = true;
			break;
		case 'w': {
			unsigned s;
			if (!kelo::parse_count(optarg, &s, 600) || s < 1)
				return usage(v, std::string("--wdt-timeout: seconds 1-600 expected, not '") +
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
			print_help(v);
			return exit_ok;
		case 'V':
			std::cout << v.prog << " " << kelo_version << "\n";
			return exit_ok;
		case 'n':
			opt.nowayout = true;
			break;
		case 'd':
			device = optarg;
			break;
		case ':':
			return usage(v, std::string("option '") + argv[optind - 1] + "' needs an argument");
		default:
			return usage(v, std::string("unknown option '") + argv[optind - 1] + "'");
		}
	}
	if (optind < argc)
		return usage(v, std::string("unexpected argument '") + argv[optind] + "'");
	if (int(tour) + int(have_script) + int(have_file) > 1)
		return usage(v, "--tour, --run and --file exclude one another");
	if (!device.empty()) {
		/* As kelo names a board: N or /dev/keloN (sim:keloN too). */
		std::string d = device;
		for (const char *prefix : { "sim:kelo", "/dev/kelo" })
			if (d.rfind(prefix, 0) == 0)
				d = d.substr(std::strlen(prefix));
		unsigned n;
		if (!kelo::parse_count(d, &n) || n >= unsigned(opt.boards))
			return usage(v, "--device: no board '" + device + "' (boards 0-" +
					     std::to_string(opt.boards - 1) + ")");
		opt.start_board = int(n);
	}

	std::string file_text;
	if (have_file && file != "-") {
		if (int e = read_script(file, &file_text)) {
			std::cerr << v.prog << ": " << file << ": " << std::strerror(e) << "\n";
			return exit_failed;
		}
	}
	bool interactive = !tour && !have_script && !have_file && isatty(0);
	if (tour && opt.boards < tour_boards)
		opt.boards = tour_boards;
	if (tour && !have_timeout)
		opt.wdt_timeout_ms = tour_wdt_timeout_ms;
	opt.echo = !interactive;
	opt.interactive = interactive;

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
