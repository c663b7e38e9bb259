// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_main.h - the kelo program, with or without the simulator inside.
 */
#ifndef KELO_MAIN_H
#define KELO_MAIN_H

/* The simulator's main, given argv from "sim" on; absent in a static kelo. */
typedef int (*kelo_sim_main_fn)(int argc, char **argv);

int kelo_main(int argc, char **argv, kelo_sim_main_fn sim_main);

#endif /* KELO_MAIN_H */
