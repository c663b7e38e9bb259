// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_guest_bench.cpp - the benchmark program that runs inside the guest,
 * as the harness's test program, on the simulated host module.
 *
 *   kelo_guest_bench commands [--rounds N]
 *   kelo_guest_bench lock [--rounds N] [--label L]
 *   kelo_guest_bench tick --boards N --seconds S [--load P [--no-mcu]] [--label L]
 *   kelo_guest_bench lifecycle --boards N [--rounds N]
 *
 * tick also measures the bare delayed work of the peer module
 * kelo_peer_tick when the guest holds it (/usr/bin/kelo_peer_tick.ko).
 *
 * Prints a table, and one line "KELO-BENCH-JSON {...}" per result that the
 * host side collects from the console.
 */
#include <getopt.h>
#include <sys/klog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gb_commands.h"
#include "gb_common.h"
#include "gb_lifecycle.h"
#include "gb_lock.h"
#include "gb_tick.h"

namespace {

void print_help(FILE *to)
{
	std::fprintf(to,
		     "usage: kelo_guest_bench commands [--rounds N]\n"
		     "       kelo_guest_bench lock [--rounds N] [--label L]\n"
		     "       kelo_guest_bench tick --boards N --seconds S [--load P [--no-mcu]] [--label L]\n"
		     "       kelo_guest_bench lifecycle --boards N [--rounds N]\n");
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		print_help(stderr);
		return 2;
	}
	std::string mode = argv[1];
	int rounds = 15;
	gb::tick_options tick = { 1, 32, 0, true, "" };

	static const struct option opts[] = {
		{ "rounds", required_argument, nullptr, 'r' },
		{ "boards", required_argument, nullptr, 'b' },
		{ "seconds", required_argument, nullptr, 's' },
		{ "load", required_argument, nullptr, 'l' },
		{ "label", required_argument, nullptr, 'L' },
		{ "no-mcu", no_argument, nullptr, 'n' },
		{ "help", no_argument, nullptr, 'h' },
		{ nullptr, 0, nullptr, 0 },
	};
	optind = 2;
	int c;
	while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1) {
		switch (c) {
		case 'r': rounds = std::atoi(optarg); break;
		case 'b': tick.boards = std::atoi(optarg); break;
		case 's': tick.seconds = std::atoi(optarg); break;
		case 'l': tick.load = std::atoi(optarg); break;
		case 'L': tick.label = optarg; break;
		case 'n': tick.load_mcu = false; break;
		case 'h': print_help(stdout); return 0;
		default: print_help(stderr); return 2;
		}
	}
	if (optind != argc || rounds < 1 || tick.boards < 1 || tick.seconds < 1 || tick.load < 0) {
		print_help(stderr);
		return 2;
	}

	/*
	 * The scan logs a line per probe; keep the kernel log off the serial
	 * console, whose emulation would be timed instead of the scan. The
	 * lines still go to the log buffer.
	 */
	klogctl(8 /* SYSLOG_ACTION_CONSOLE_LEVEL */, nullptr, 1);

	if (mode == "commands")
		return gb::run_commands(rounds);
	if (mode == "lock")
		return gb::run_lock(rounds, tick.label);
	if (mode == "lifecycle")
		return gb::run_lifecycle(tick.boards, rounds);
	if (mode == "tick")
		return gb::run_tick(tick);
	print_help(stderr);
	return 2;
}
