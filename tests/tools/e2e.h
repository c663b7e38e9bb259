// SPDX-License-Identifier: GPL-2.0
/*
 * e2e.h - what the end-to-end suites of kelo share: the simulator run
 * quietly on a script, and a run's whole result for a failure message.
 */
#ifndef KELO_E2E_H
#define KELO_E2E_H

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

/* What kelo adds to a usage error. */
inline const char *const usage_hint = "Try 'kelo --help' for more information.\n";
/* What the simulator adds to one, at its prompt and in its scripts. */
inline const char *const sim_usage_hint = "Type 'help' for the commands.\n";

/*
 * The bind's own set of line 7 in a history, as a regex: the timeline counts
 * from the start of the bind, and a loaded machine (a sanitizer's run) may
 * take a few milliseconds to reach the set.
 */
inline const char *const bind_kick = "t=0\\.0[0-9]{2}s line7=1\n";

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

/* The lines of text, without their newlines. */
inline std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		v.push_back(l);
	return v;
}

/* The whole text of a file; "" for one that cannot be read. */
inline std::string file_text(const std::string &path)
{
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

/* s quoted for sh -c. */
inline std::string sh_quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

/* The two ways of starting the simulator, each with the name its messages give. */
struct sim_face {
	std::vector<std::string> argv;
	const char *prog;
	const char *invoked;
};
inline const sim_face sim_faces[] = {
	{ { KELO_SIM_BIN }, "kelo-sim", "kelo-sim" },
	{ { KELO_BIN, "sim" }, "kelo", "kelo sim" },
};

inline program_result run_sim(const sim_face &f, std::vector<std::string> args,
			       const std::string &in = "")
{
	std::vector<std::string> argv = f.argv;
	argv.insert(argv.end(), args.begin(), args.end());
	return run_program(argv, in);
}

/* argv as sh -c takes it. */
inline std::string shell_words(const std::vector<std::string> &argv)
{
	std::string s;
	for (const std::string &a : argv)
		s += (s.empty() ? "" : " ") + sh_quote(a);
	return s;
}

#endif /* KELO_E2E_H */
