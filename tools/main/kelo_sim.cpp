// SPDX-License-Identifier: GPL-2.0
/* kelo-sim: the board simulator on its own. */
#include "sim_main.h"

int main(int argc, char **argv)
{
	return sim_main(argc, argv);
}
