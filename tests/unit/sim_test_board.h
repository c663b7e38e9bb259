// SPDX-License-Identifier: GPL-2.0
/*
 * sim_test_board.h - a board of the simulated host as the shared behaviour
 * cases drive it (test_board.h): the command through the host's ioctl with
 * the record in the stand-ins' user memory, the pin calls as the recording
 * pin operations saw them (the board bound with them), the log bytes and
 * the library's copies to user memory.
 */
#ifndef KELO_SIM_TEST_BOARD_H
#define KELO_SIM_TEST_BOARD_H

#include <string>
#include <utility>
#include <vector>

#include "recording_pins.h"
#include "sim_host.h"
#include "test_board.h"
#include "ukern.h"

class sim_test_board : public test_board {
public:
	/* Board i of h, bound with recording_set and recording_get. */
	sim_test_board(sim_host &h, int i) : h_(h), i_(i) {}

	long gpio(kelo_gpio_s *rec) override
	{
		unsigned long arg = ukern::umem_map_value(*rec);
		long ret = h_.ioctl(i_, KELO_GPIO, arg);
		*rec = ukern::umem_get<kelo_gpio_s>(arg);
		return ret;
	}
	kelo_u32 levels() override { return h_.levels(i_); }
	void set_levels(kelo_u32 levels) override
	{
		std::lock_guard<std::mutex> g(h_.board(i_).lock);
		h_.board(i_).model.levels = levels;
	}
	std::vector<std::pair<int, int>> take_pin_drives() override { return std::exchange(set_calls, {}); }
	std::string take_log() override
	{
		std::string text = ukern::log_text();
		ukern::log_clear();
		if (!text.empty() && text.back() != '\n')
			text += '\n';	/* a record that ended without one, as the kernel closes it */
		return text;
	}
	bool take_pin_reads(std::vector<int> *lines) override
	{
		*lines = std::exchange(get_lines, {});
		return true;
	}
	bool take_copies_to_user(long *n) override
	{
		int now = ukern::umem_copies().to_user;
		*n = now - copies_seen_;
		copies_seen_ = now;
		return true;
	}

private:
	sim_host &h_;
	int i_;
	int copies_seen_ = 0;
};

#endif /* KELO_SIM_TEST_BOARD_H */
