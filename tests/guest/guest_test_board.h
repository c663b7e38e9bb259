// SPDX-License-Identifier: GPL-2.0
/*
 * guest_test_board.h - a board of kelo_simhost as the shared behaviour
 * cases drive it (test_board.h): the command through its device node, the
 * pin calls and transfers from its debugfs files, the log as /dev/kmsg
 * records. Reads of lines and copies to user memory it cannot see. A call
 * is held in the host with the host's delays, a command runs in a process
 * of its own, and the board lock is held by a scan on a slow bus.
 */
#ifndef GUEST_TEST_BOARD_H
#define GUEST_TEST_BOARD_H

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "guest_env.h"
#include "test_board.h"

class guest_test_board : public test_board {
public:
	explicit guest_test_board(guest::board &b)
		: b_(b), seq_(b.pin_seq()), log_(std::make_unique<guest::kmsg>()) {}

	long gpio(kelo_gpio_s *rec) override { return b_.ioctl(KELO_GPIO, rec); }
	kelo_u32 levels() override { return b_.levels(); }
	void set_levels(kelo_u32 levels) override { b_.set_levels(levels); }
	std::vector<std::pair<int, int>> take_pin_drives() override
	{
		std::vector<std::pair<int, int>> drives;
		for (const guest::pin_event &e : b_.pins_since(seq_)) {
			drives.emplace_back(e.line, e.level);
			seq_ = e.seq + 1;
		}
		return drives;
	}
	std::string take_log() override
	{
		std::string text;
		for (const std::string &t : take_texts())
			text += t + "\n";
		return text;
	}

	long command(kelo_u32 number, void *arg) override { return b_.ioctl(number, arg); }
	void unbind_forwarding() override
	{
		b_.unbind();
		b_.set_forward_unbound(true);
	}
	void never_bound_forwarding() override
	{
		if (b_.bound())
			b_.unbind();
		b_.zero_record();
		b_.set_forward_unbound(true);
	}
	/* A bind stops the host forwarding for an unbound board: none is left. */
	void bind() override
	{
		b_.set_forward_unbound(false);
		b_.bind();
	}
	/* Less the holder's transfers, once a hold of the board lock ended. */
	std::size_t take_transfers() override
	{
		std::size_t n = b_.xfers().size();
		b_.clear_xfers();
		std::size_t holder = std::exchange(holder_skip_, 0);
		EXPECT_GE(n, holder) << "the holder's own transfers are missing";
		return n >= holder ? n - holder : 0;
	}
	kelo_u32 wdt_flag() override { return kelo_u32(b_.rec("wdt_flag")); }

	~guest_test_board() override
	{
		/* a case that stopped half-way leaves no process or thread behind */
		if (cmd_ > 0)
			guest::exit_status(cmd_);
		if (unbinder_.joinable())
			unbinder_.join();
		if (holder_ > 0)
			guest::exit_status(holder_);
	}

	void unbind() override { b_.unbind(); }
	/* Set-pin's delay is read as the call begins, so a held call sleeps it whole. */
	void hold(host_op op) override
	{
		held_ = op;
		held_base_ = b_.xfers().size();
		hold_us_ = guest::now_us();
		if (op == host_op::set_pin)
			b_.set_setpin_delay_ms(setpin_hold_ms);
		else
			b_.set_xfer_delay_us(xfer_hold_us);
	}
	/* Notes when the held call began at the earliest: after the last look that did not see it. */
	bool wait_held() override
	{
		std::uint64_t since = hold_us_;
		for (int waited = 0; waited < 10000; waited += 1) {
			std::uint64_t look = guest::now_us();
			if (held_ == host_op::set_pin ? b_.rec("in_setpin") == 1 : b_.xfers().size() > held_base_) {
				held_since_us_ = since;
				return true;
			}
			since = look;
			guest::sleep_ms(1);
		}
		return false;
	}
	void release() override
	{
		b_.set_setpin_delay_ms(0);
		b_.set_xfer_delay_us(0);
	}
	void start_command(kelo_u32 number, const void *arg) override
	{
		std::vector<unsigned char> bytes(static_cast<const unsigned char *>(arg),
						 static_cast<const unsigned char *>(arg) + arg_room);
		cmd_ = guest::spawn_command(b_.index(), [number, bytes](guest::board &own) {
			std::vector<unsigned char> copy = bytes;
			return own.ioctl(number, copy.data());
		});
	}
	long finish_command() override { return -guest::exit_status(std::exchange(cmd_, 0)); }
	void start_unbind() override
	{
		calls_base_ = b_.rec("calls_unbound");
		unbound_ = false;
		unbinder_tid_ = 0;
		unbinder_ = std::thread([this] {
			unbinder_tid_ = pid_t(syscall(SYS_gettid));
			b_.unbind();
			unbound_ = true;
		});
	}
	/*
	 * Asleep in the unbind ('D') within the held call's delay. The record
	 * file would wait for the unbind (the host's bind lock), so the time
	 * tells that the call is still held.
	 */
	bool unbind_waiting() override
	{
		const std::uint64_t held_us = held_ == host_op::set_pin ? setpin_hold_ms * 1000ull : xfer_hold_us;
		for (int waited = 0; waited < 5000; waited++) {
			if (unbound_)
				return false;
			pid_t tid = unbinder_tid_;
			if (tid && guest::task_state(tid) == 'D')
				return !unbound_ && guest::now_us() - held_since_us_ < held_us;
			guest::sleep_ms(1);
		}
		return false;
	}
	bool unbind_returned() override { return unbound_; }
	void finish_unbind() override { unbinder_.join(); }
	long host_calls_after_unbind() override { return long(b_.rec("calls_unbound") - calls_base_); }

	kelo_u32 reg(kelo_u16 r) override { return b_.reg(r); }
	void set_reg(kelo_u16 r, kelo_u32 v) override { b_.set_reg(r, v); }
	void add_fault(const char *kind, unsigned addr7, int param) override
	{
		char fault[64];
		std::snprintf(fault, sizeof(fault), "%s 0x%x %d", kind, addr7, param);
		b_.add_fault(fault);
	}
	void clear_faults() override { b_.clear_faults(); }
	std::vector<int> take_transfer_sizes() override
	{
		std::vector<int> sizes;
		for (const guest::xfer &x : b_.xfers())
			sizes.push_back(x.num);
		b_.clear_xfers();
		holder_skip_ = 0;
		return sizes;
	}
	controller_state controller() override
	{
		auto mcu = b_.mcu();
		return { std::stoi(mcu["wdt_on"]) != 0, std::stoi(mcu["wdt_commands"]) };
	}

	/*
	 * The holder is a scan whose every probe sleeps slow_probe_us after its
	 * transfer: it holds the lock 1.28 s or more, so a waiter is seen asleep
	 * by a state, not a race. What it logs and moves is learnt once from a
	 * scan on a fast bus.
	 */
	static constexpr unsigned int slow_probe_us = 10000;
	bool hold_board_lock() override
	{
		if (!holder_known_) {
			auto kept = take_texts();
			std::size_t before = b_.xfers().size();
			if (scan(b_) != 0)
				return false;
			holder_xfers_ = b_.xfers().size() - before;
			holder_texts_ = log_->take_texts();
			pending_texts_ = std::move(kept);
			holder_skip_ += holder_xfers_;
			holder_known_ = true;
		}
		b_.set_xfer_delay_us(slow_probe_us);
		holder_base_ = b_.xfers().size();
		holder_ = guest::spawn_command(b_.index(), scan);
		for (int waited = 0; waited < 10000; waited += 2) {
			if (b_.xfers().size() > holder_base_)
				return true;
			guest::sleep_ms(2);
		}
		return false;
	}
	void release_board_lock() override
	{
		EXPECT_EQ(guest::exit_status(std::exchange(holder_, 0)), 0) << "the holder's scan";
		b_.set_xfer_delay_us(0);
		holder_skip_ += holder_xfers_;
		std::vector<std::string> texts = log_->take_texts();
		for (const std::string &t : holder_texts_) {
			auto at = std::find(texts.begin(), texts.end(), t);
			if (at == texts.end()) {
				ADD_FAILURE() << "the holder's log line is missing: " << t;
				continue;
			}
			texts.erase(at);
		}
		pending_texts_.insert(pending_texts_.end(), texts.begin(), texts.end());
	}
	bool board_lock_still_held(bool *held) override
	{
		*held = scanning();
		return true;
	}
	/* Polled until asleep in the lock's killable wait ('D') while the scan goes on, then killed. */
	killed_wait kill_a_waiter(kelo_u32 number, const void *arg) override
	{
		start_command(number, arg);
		pid_t waiter = cmd_;
		bool asleep = false;
		while (!asleep && scanning()) {
			asleep = guest::task_state(waiter) == 'D';
			if (!asleep)
				usleep(200);
		}
		kill(waiter, SIGKILL);
		bool killed = guest::exit_status(std::exchange(cmd_, 0)) == 128 + SIGKILL;
		return { asleep && scanning(), killed };
	}

private:
	static long scan(guest::board &own)
	{
		kelo_u32 found = 0;
		return own.ioctl(KELO_I2C_SCAN, &found);
	}
	bool scanning() { return b_.xfers().size() - holder_base_ < holder_xfers_; }
	std::vector<std::string> take_texts()
	{
		std::vector<std::string> texts = std::exchange(pending_texts_, {});
		for (std::string &t : log_->take_texts())
			texts.push_back(std::move(t));
		return texts;
	}

	guest::board &b_;
	std::uint64_t seq_;
	std::unique_ptr<guest::kmsg> log_;

	static constexpr unsigned int setpin_hold_ms = 2000;
	static constexpr unsigned int xfer_hold_us = 100000;	/* the host's largest */
	host_op held_ = host_op::set_pin;
	std::size_t held_base_ = 0;
	std::uint64_t hold_us_ = 0;
	std::uint64_t held_since_us_ = 0;	/* the held call began no sooner */
	pid_t cmd_ = 0;
	std::thread unbinder_;
	std::atomic<pid_t> unbinder_tid_{ 0 };
	std::atomic<bool> unbound_{ false };
	long long calls_base_ = 0;

	bool holder_known_ = false;
	std::size_t holder_xfers_ = 0;
	std::vector<std::string> holder_texts_;
	std::vector<std::string> pending_texts_;	/* taken from the log, not yet by the case */
	std::size_t holder_skip_ = 0;			/* the holder's transfers, left out of the next take */
	std::size_t holder_base_ = 0;
	pid_t holder_ = 0;
};

#endif /* GUEST_TEST_BOARD_H */
