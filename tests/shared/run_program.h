// SPDX-License-Identifier: GPL-2.0
/*
 * run_program.h - runs a program as a test's subject: its stdin given, its
 * stdout and stderr kept apart (or stderr merged into stdout, in the order
 * written), its exit status. For the tool tests and the guest programs.
 */
#ifndef KELO_RUN_PROGRAM_H
#define KELO_RUN_PROGRAM_H

#include <string>
#include <vector>

struct program_result {
	int status = -1;	/* exit status; 128 + the signal that ended it; -1 not run */
	std::string out;
	std::string err;
};

/* argv[0] is looked up in PATH when it has no slash. */
program_result run_program(const std::vector<std::string> &argv, const std::string &in = "",
			   bool merge_stderr = false);

#endif /* KELO_RUN_PROGRAM_H */
