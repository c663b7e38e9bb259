// SPDX-License-Identifier: GPL-2.0
/* kelo for a system with boards: device nodes only, no simulator. */
#include "kelo_main.h"

int main(int argc, char **argv)
{
	return kelo_main(argc, argv, nullptr);
}
