// SPDX-License-Identifier: GPL-2.0
/* kelo for a system with boards: device nodes only, no simulator. */
#include "kelo_main.h"
#include "line_stream.h"

int main(int argc, char **argv)
{
	return run_with_line_streams("kelo", [&] { return kelo_main(argc, argv, nullptr); });
}
