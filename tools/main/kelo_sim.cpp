// SPDX-License-Identifier: GPL-2.0
/* kelo-sim: the board simulator on its own. */
#include "line_stream.h"
#include "sim_main.h"

int main(int argc, char **argv)
{
	return run_with_line_streams("kelo-sim", [&] { return sim_main(argc, argv); });
}
