// SPDX-License-Identifier: GPL-2.0
/*
 * guest_fixture.h - a test on board 0 of kelo_simhost, starting from a
 * bound board with its bus, no faults and kicking off.
 */
#ifndef GUEST_FIXTURE_H
#define GUEST_FIXTURE_H

#include <gtest/gtest.h>

#include "guest_env.h"
#include "kelo_simhost_ioctl.h"
#include "test_results.h"

class board_test : public ::testing::Test {
protected:
	void SetUp() override { b.reset(); }
	void TearDown() override { b.reset(); }

	guest::board b{ 0 };
};

constexpr std::uint32_t host_period = KELO_SIMHOST_PERIOD;
constexpr std::uint32_t mcu_period = 0xFA000000;
constexpr unsigned mcu_addr7 = 0x78;
constexpr unsigned regblock_addr7 = 0x44;

#endif /* GUEST_FIXTURE_H */
