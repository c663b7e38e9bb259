// SPDX-License-Identifier: GPL-2.0
/*
 * The shared kelo session against the simulator: the same commands and
 * outputs that the guest checks against the real module.
 */
#include <gtest/gtest.h>

#include "kelo_cli_cases.h"
#include "run_program.h"

namespace {

/* At the simulator's prompt and in its scripts, a usage error points to its help. */
std::string in_the_simulator(std::string text)
{
	const std::string kelo_hint = "Try 'kelo --help' for more information.\n";
	for (std::size_t at = text.find(kelo_hint); at != std::string::npos; at = text.find(kelo_hint, at))
		text.replace(at, kelo_hint.size(), "Type 'help' for the commands.\n");
	return text;
}

TEST(kelo_cli_cases, simulator_gives_every_output_of_the_shared_session)
{
	std::string script, out, err;
	for (const kelo_cli_case &c : kelo_cli_cases) {
		script += "expect " + std::to_string(c.status) + " " + c.args + "; ";
		out += kelo_cli_expand(c.out, "sim:kelo0");
		out += "sim: exit status " + std::to_string(c.status) + ", as expected\n";
		err += in_the_simulator(kelo_cli_expand(c.err, "sim:kelo0"));
	}
	program_result r = run_program({ KELO_BIN, "sim", "--quiet", "--run", script });
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.err, err);
	EXPECT_EQ(r.status, 0);
}

} // namespace
