/* SPDX-License-Identifier: GPL-2.0 */
/*
 * recording_pins.h - the host's pin operations over the simulated host's
 * own, recording every line the library reads and every drive it asks
 * for, so a test can tell a refusal that made no host call from one that
 * did.
 */
#ifndef KELO_TEST_RECORDING_PINS_H
#define KELO_TEST_RECORDING_PINS_H

#include <utility>
#include <vector>

#include "sim_host.h"

inline std::vector<int> get_lines;
inline std::vector<std::pair<int, int>> set_calls;	/* line, level */

inline kelo_u32 recording_get(struct cx25821_dev *dev, int line)
{
	get_lines.push_back(line);
	return sim_host::op_get_gpio(dev, line);
}

inline void recording_set(struct cx25821_dev *dev, int line, int level)
{
	set_calls.emplace_back(line, level);
	sim_host::op_set_gpio(dev, line, level);
}

#endif /* KELO_TEST_RECORDING_PINS_H */
