/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_example.c - a program of the kelo-z7-r10 client library: reads the
 * board controller's identity, drives pin 0 high and reads it back.
 *
 * With --sim it runs on a simulated board, without: on /dev/kelo0 (or the
 * node given). Builds with pkg-config alone:
 *
 *   cc kelo_example.c $(pkg-config --cflags --libs kelo-sim) -o kelo_example
 *   ./kelo_example --sim
 */
#include <stdio.h>
#include <string.h>

#include <libkelo.h>
#include <libkelo_sim.h>

int main(int argc, char **argv)
{
	struct libkelo_sim *sim = NULL;
	struct libkelo_client *c;
	struct mcu_info_s info;
	unsigned int level;
	int status = 1;

	if (argc > 1 && strcmp(argv[1], "--sim") == 0) {
		sim = libkelo_sim_new(1);
		c = sim ? libkelo_sim_client(sim, 0) : NULL;
	} else {
		c = libkelo_open(argc > 1 ? argv[1] : NULL);
	}
	if (!c) {
		perror("kelo_example: open");
		return 1;
	}
	printf("libkelo %s\n", libkelo_version());
	if (libkelo_mcu_info(c, &info) == 0 && libkelo_gpio_set(c, 0, 1) == 0 &&
	    libkelo_gpio_get(c, 0, &level) == 0) {
		printf("version=%u board_id=%u pin0=%u\n", info.version, info.board_id, level);
		status = 0;
	} else {
		fprintf(stderr, "kelo_example: %s\n", libkelo_error(c));
	}
	if (sim)
		libkelo_sim_free(sim);
	else
		libkelo_close(c);
	return status;
}
