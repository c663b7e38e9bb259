// SPDX-License-Identifier: GPL-2.0
/*
 * guest_test_board.h - a board of kelo_simhost as the shared behaviour
 * cases drive it (test_board.h): the command through its device node, the
 * pin calls and transfers from its debugfs files, the log as /dev/kmsg
 * records. Reads of lines and copies to user memory it cannot see.
 */
#ifndef GUEST_TEST_BOARD_H
#define GUEST_TEST_BOARD_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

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
		for (const std::string &t : log_->take_texts())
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
	std::size_t take_transfers() override
	{
		std::size_t n = b_.xfers().size();
		b_.clear_xfers();
		return n;
	}
	kelo_u32 wdt_flag() override { return kelo_u32(b_.rec("wdt_flag")); }

private:
	guest::board &b_;
	std::uint64_t seq_;
	std::unique_ptr<guest::kmsg> log_;
};

#endif /* GUEST_TEST_BOARD_H */
