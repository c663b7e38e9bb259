// SPDX-License-Identifier: GPL-2.0
/*
 * sim_main.h - kelo sim / kelo-sim: the board simulator's command line.
 */
#ifndef SIM_MAIN_H
#define SIM_MAIN_H

/* argv[0] is "sim" or the program's name. Returns the exit status. */
int sim_main(int argc, char **argv);

#endif /* SIM_MAIN_H */
