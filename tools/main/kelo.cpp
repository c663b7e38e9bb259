// SPDX-License-Identifier: GPL-2.0
/* kelo with the board simulator built in. */
#include "kelo_main.h"
#include "line_stream.h"
#include "sim_main.h"

int main(int argc, char **argv)
{
	return run_with_line_streams("kelo", [&] { return kelo_main(argc, argv, sim_main); });
}
