// SPDX-License-Identifier: GPL-2.0
#include "fixture.h"

#include <algorithm>

// Turns the board's logged messages and pin events into plain vectors, in logged order, for tests
// to compare.
std::vector<kelo_u8> msg_bytes(const board::xfer_msg &m)
{
	int n = (m.flags & I2C_M_RD) ? m.delivered : m.len;
	// A message can be longer than its logged part, so the copy stops at xfer_log_bytes.
	n = std::min(n, board::xfer_log_bytes);
	return std::vector<kelo_u8>(m.data, m.data + n);
}

std::vector<std::pair<int, int>> pin_calls(const std::vector<board::pin_event> &h)
{
	std::vector<std::pair<int, int>> out;
	for (const auto &e : h)
		out.emplace_back(e.line, e.level);
	return out;
}

std::vector<int> line_levels(const std::vector<board::pin_event> &h, int line)
{
	std::vector<int> out;
	for (const auto &e : h)
		if (e.line == line)
			out.push_back(e.level);
	return out;
}
