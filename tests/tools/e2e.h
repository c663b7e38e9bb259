// SPDX-License-Identifier: GPL-2.0
/*
 * e2e.h - what the end-to-end suites of kelo share: the simulator run
 * quietly on a script, and a run's whole result for a failure message.
 */
#ifndef KELO_E2E_H
#define KELO_E2E_H

#include <string>
#include <vector>

#include "run_program.h"

/* What kelo adds to a usage error. */
inline const char *const usage_hint = "Try 'kelo --help' for more information.\n";

/* kelo sim --quiet --run SCRIPT: only the commands' own output. */
inline program_result quiet_sim(const std::string &script, std::vector<std::string> opts = {})
{
	std::vector<std::string> argv = { KELO_BIN, "sim", "--quiet" };
	argv.insert(argv.end(), opts.begin(), opts.end());
	argv.push_back("--run");
	argv.push_back(script);
	return run_program(argv);
}

inline std::string show(const program_result &r)
{
	return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

#endif /* KELO_E2E_H */
