// SPDX-License-Identifier: GPL-2.0
/*
 * sim_prompt.h - the simulator's interactive prompt: line editing, history
 * and completion of command words (libedit), Ctrl-C back to the prompt.
 */
#ifndef SIM_PROMPT_H
#define SIM_PROMPT_H

#include "sim_session.h"

/* Reads and runs lines until quit or end of input. */
void sim_prompt_run(sim_session &s);

#endif /* SIM_PROMPT_H */
