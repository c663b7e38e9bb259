// SPDX-License-Identifier: GPL-2.0
/*
 * fixture.h - a simulated kernel and host for the library's unit tests.
 *
 * Every test starts a fresh kernel in virtual time, builds its boards with
 * board_setup and checks the traffic, the pin history and the log bytes
 * that the library produced. A test ends with no kernel misuse reported.
 */
#ifndef KELO_TEST_FIXTURE_H
#define KELO_TEST_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kelo.h"
#include "sim_host.h"
#include "ukern.h"

/* Builder for the boards of a test: board_setup().boards(2).reg114(~0u). */
struct board_setup {
	int count = 1;
	sim_board_config cfg;

	board_setup &boards(int n) { count = n; return *this; }
	board_setup &reg114(kelo_u32 v) { cfg.model.reg114 = v; return *this; }
	board_setup &mcu(kelo_u32 reg10, kelo_u32 reg11, kelo_u32 reg12)
	{
		cfg.model.mcu_reg10 = reg10;
		cfg.model.mcu_reg11 = reg11;
		cfg.model.mcu_reg12 = reg12;
		return *this;
	}
	board_setup &without_bus() { cfg.has_bus = false; return *this; }
	board_setup &without_regblock() { cfg.model.regblock_present = false; return *this; }
};

class kelo_test : public ::testing::Test {
protected:
	void SetUp() override { ukern::reset(clock_mode()); }
	void TearDown() override
	{
		host_.reset();
		EXPECT_THAT(ukern::warnings(), ::testing::IsEmpty());
		ukern::shutdown();
	}
	virtual ukern::clock_mode clock_mode() const { return ukern::clock_mode::virtual_time; }

	sim_host &make_host(const board_setup &s = board_setup())
	{
		host_ = std::make_unique<sim_host>(s.count, s.cfg);
		return *host_;
	}
	/* A host whose boards are bound, with the log and the traffic of bind cleared. */
	sim_host &bound_host(const board_setup &s = board_setup())
	{
		sim_host &h = make_host(s);
		for (int i = 0; i < h.count(); i++) {
			h.bind(i);
			h.clear_transfers(i);
		}
		ukern::log_clear();
		return h;
	}
	sim_host &host() { return *host_; }

	static std::string log() { return ukern::log_text(); }

	/* The pin command record at a fresh user address with the given access. */
	static unsigned long gpio_record(kelo_u32 cmd, kelo_u32 num, kelo_u32 value,
					 ukern::prot p = ukern::prot::read_write)
	{
		return ukern::umem_map_value(kelo_gpio_s{ cmd, num, value }, p);
	}
	static unsigned long u32_arg(kelo_u32 v, ukern::prot p = ukern::prot::read_write)
	{
		return ukern::umem_map_value(v, p);
	}

	std::unique_ptr<sim_host> host_;
};

/* Bytes that a logged message carried (written, or delivered to a read). */
std::vector<kelo_u8> msg_bytes(const board::xfer_msg &m);
/* Set-pin calls of a board as (line, level) pairs. */
std::vector<std::pair<int, int>> pin_calls(const std::vector<board::pin_event> &h);
/* Levels that one line was driven to, in order. */
std::vector<int> line_levels(const std::vector<board::pin_event> &h, int line);

#endif /* KELO_TEST_FIXTURE_H */
