/* SPDX-License-Identifier: GPL-2.0 */
/*
 * libkelo_sim.h - simulated boards for programs of the client library:
 * the kelo-z7-r10 library itself in user space over simulated boards and
 * kernel services, as kelo-sim runs it, so that a program can be tried
 * without a board. Its clients are libkelo.h's, over a transport that
 * hands each board command to the simulated host, as ioctl(2) on
 * /dev/keloN hands it to the host module. See libkelo_sim_new(3).
 */
#ifndef LIBKELO_SIM_H
#define LIBKELO_SIM_H

#include "libkelo.h"

#ifdef __cplusplus
extern "C" {
#endif

struct libkelo_sim;

/*
 * Starts the library with boards (1 to 8) simulated boards, each bound
 * with its keep-alive tick in real time. One at a time in a process: NULL
 * with errno EBUSY while another lives, EINVAL for boards out of range.
 */
struct libkelo_sim *libkelo_sim_new(unsigned int boards);
/* Unbinds the boards and stops the library; the clients given are closed. */
void libkelo_sim_free(struct libkelo_sim *sim);
/* Board board's client, owned by sim; NULL (errno EINVAL) for no such board. */
struct libkelo_client *libkelo_sim_client(struct libkelo_sim *sim, unsigned int board);

#ifdef __cplusplus
}
#endif

#endif /* LIBKELO_SIM_H */
