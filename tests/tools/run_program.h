// SPDX-License-Identifier: GPL-2.0
/*
 * run_program.h - runs a program as a test's subject: its stdin given, its
 * stdout and stderr kept apart, its exit status.
 */
#ifndef KELO_RUN_PROGRAM_H
#define KELO_RUN_PROGRAM_H

#include <string>
#include <vector>

struct program_result {
	int status = -1;	/* exit status; -1 if it did not exit normally */
	std::string out;
	std::string err;
};

program_result run_program(const std::vector<std::string> &argv, const std::string &in = "");

#endif /* KELO_RUN_PROGRAM_H */
