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

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board_model.h"
#include "host_gate.h"
#include "kelo_os.h"
#include "recording_pins.h"
#include "sim_host.h"
#include "test_board.h"
#include "test_results.h"
#include "ukern.h"

class sim_test_board : public test_board {
public:
	/* Board i of h; bind() binds it with the gated (and recording) operations. */
	sim_test_board(sim_host &h, int i) : h_(h), i_(i) { gate.forget(h_.dev(i_)); }
	~sim_test_board() override
	{
		/* a case that stopped half-way leaves nothing held or running */
		if (cmd_.joinable() || unbinder_.joinable())
			gate.open();
		if (cmd_.joinable())
			cmd_.join();
		if (unbinder_.joinable())
			unbinder_.join();
		if (lock_held_)
			release_board_lock();
		gate.forget(h_.dev(i_));
	}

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
	std::vector<std::pair<int, int>> take_pin_drives() override
	{
		std::lock_guard<std::mutex> g(gate.lock());
		return std::exchange(set_calls, {});
	}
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
	void bind() override
	{
		gate.set_gone(h_.dev(i_), false);
		h_.bind_with(i_, gated_xfer, gated_set, gated_get);
	}
	std::size_t take_transfers() override
	{
		std::size_t n = h_.transfers(i_).size();
		h_.clear_transfers(i_);
		return n;
	}
	kelo_u32 wdt_flag() override { return h_.wdt_flag(i_); }
	bool take_pin_reads(std::vector<int> *lines) override
	{
		std::lock_guard<std::mutex> g(gate.lock());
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


	void unbind() override
	{
		h_.unbind(i_);
		gate.set_gone(h_.dev(i_), true);
	}
	void hold(host_op op) override
	{
		gate.arm(h_.dev(i_), op == host_op::transfer ? gated_op::transfer : gated_op::set_pin);
	}
	bool wait_held() override { return gate.wait_inside(); }
	void release() override { gate.open(); }
	void start_command(kelo_u32 number, const void *arg) override
	{
		std::memcpy(cmd_arg_, arg, arg_room);
		cmd_ = std::thread([this, number] { cmd_result_ = command(number, cmd_arg_); });
	}
	long finish_command() override
	{
		cmd_.join();
		return cmd_result_;
	}
	void start_unbind() override
	{
		unbound_ = false;
		unbinder_ = std::thread([this] {
			unbind();
			unbound_ = true;
		});
	}
	/* Seen waiting in the stand-ins: for the board's commands to drain, or for its tick. */
	bool unbind_waiting() override
	{
		auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		auto waits = [] { return ukern::drains_waiting() + ukern::cancels_waiting() > 0; };
		while (!unbound_ && !waits() && std::chrono::steady_clock::now() < give_up)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return waits() && !unbound_;
	}
	bool unbind_returned() override { return unbound_; }
	void finish_unbind() override { unbinder_.join(); }
	long host_calls_after_unbind() override { return gate.late_calls(h_.dev(i_)); }

	kelo_u32 reg(kelo_u16 r) override { return h_.reg(i_, r); }
	void set_reg(kelo_u16 r, kelo_u32 v) override { h_.set_reg(i_, r, v); }
	void add_fault(const char *kind, unsigned addr7, int param) override
	{
		const board::fault_kind_row *row = board::fault_kind_named(kind);
		ASSERT_NE(row, nullptr) << kind;
		EXPECT_TRUE(h_.add_fault(i_, { row->kind, board::u16(addr7), param, 0 })) << kind;
	}
	void clear_faults() override { h_.clear_faults(i_); }
	std::vector<int> take_transfer_sizes() override
	{
		std::vector<int> sizes;
		for (const board::xfer_record &x : h_.transfers(i_))
			sizes.push_back(x.num);
		h_.clear_transfers(i_);
		return sizes;
	}
	controller_state controller() override
	{
		board::mcu_model m = h_.mcu(i_);
		return { m.wdt_on, m.wdt_commands };
	}
	bool hold_board_lock() override
	{
		kelo_os_mutex_lock(&h_.dev(i_)->kelo_lock);
		ukern::set_fatal_signal(true);
		lock_held_ = true;
		return true;
	}
	void release_board_lock() override
	{
		ukern::set_fatal_signal(false);
		kelo_os_mutex_unlock(&h_.dev(i_)->kelo_lock);
		lock_held_ = false;
	}
	/* The test holds the lock for as long as the waiter runs: every try counts. */
	killed_wait kill_a_waiter(kelo_u32 number, const void *arg) override
	{
		unsigned char buf[arg_room];
		std::memcpy(buf, arg, arg_room);
		return { true, command(number, buf) == res_eintr };
	}

private:
	sim_host &h_;
	int i_;
	int copies_seen_ = 0;
	std::thread cmd_;
	unsigned char cmd_arg_[arg_room] = {};
	std::atomic<long> cmd_result_{ 0 };
	std::thread unbinder_;
	std::atomic<bool> unbound_{ false };
	bool lock_held_ = false;
};

#endif /* KELO_SIM_TEST_BOARD_H */
