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
	long command(kelo_u32 number, void *arg) override
	{
		unsigned long addr = ukern::umem_map(arg_room);
		ukern::umem_poke(addr, arg, arg_room);
		long ret = h_.ioctl(i_, number, addr);
		ukern::umem_peek(addr, arg, arg_room);
		return ret;
	}
	/* The simulated host hands the library every command, bound or not. */
	void unbind_forwarding() override { h_.unbind(i_); }
	void never_bound_forwarding() override
	{
		if (h_.bound(i_))
			h_.unbind(i_);
		sim_board &b = h_.board(i_);
		cx25821_i2c bus = {};
		bus.i2c_client.addr = b.bus.i2c_client.addr;
		bus.i2c_client.adapter = b.bus.i2c_client.adapter;
		bus.i2c_period = b.bus.i2c_period;
		b.dev = {};
		b.bus = bus;
		b.dev.i2c_bus_ptr = &b.bus;	/* as a host sets it before the bind */
	}
	void bind() override { h_.bind_with(i_, sim_host::op_i2c_xfer, recording_set, recording_get); }
	std::size_t take_transfers() override
	{
		std::size_t n = h_.transfers(i_).size();
		h_.clear_transfers(i_);
		return n;
	}
	kelo_u32 wdt_flag() override { return h_.wdt_flag(i_); }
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
