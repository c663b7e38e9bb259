// SPDX-License-Identifier: GPL-2.0
/*
 * guest_test_board.h - a board of kelo_simhost as the shared behaviour
 * cases drive it (test_board.h): the command through its device node, the
 * pin calls from its debugfs history, the log as /dev/kmsg records. Reads
 * of lines and copies to user memory it cannot see.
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

private:
	guest::board &b_;
	std::uint64_t seq_;
	std::unique_ptr<guest::kmsg> log_;
};

#endif /* GUEST_TEST_BOARD_H */
