// SPDX-License-Identifier: GPL-2.0
/*
 * The shared kelo session against the simulator: the same commands and
 * outputs that the guest checks against the real module.
 */
#include <gtest/gtest.h>

#include "kelo_cli_cases.h"
#include "run_program.h"

namespace {

TEST(kelo_cli_cases, simulator_gives_every_output_of_the_shared_session)
{
	std::string script, out, err;
	for (const kelo_cli_case &c : kelo_cli_cases) {
		script += "expect " + std::to_string(c.status) + " " + c.args + "; ";
		out += kelo_cli_expand(c.out, "sim:kelo0");
		out += "sim: exit status " + std::to_string(c.status) + ", as expected\n";
		err += kelo_cli_expand(c.err, "sim:kelo0");
	}
	program_result r = run_program({ KELO_BIN, "sim", "--quiet", "--run", script });
	EXPECT_EQ(r.out, out);
	EXPECT_EQ(r.err, err);
	EXPECT_EQ(r.status, 0);
}

} // namespace
