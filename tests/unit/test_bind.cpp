// SPDX-License-Identifier: GPL-2.0
/* Bind, unbind and the keep-alive tick. */
#include "fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class bind_test : public kelo_test {};

TEST_F(bind_test, drives_fixed_lines_before_reading_the_controller)
{
	sim_host &h = make_host();
	EXPECT_EQ(h.bind(0), 0);
	auto pins = h.pin_history(0);
	EXPECT_THAT(pin_calls(pins), ElementsAre(std::pair(5, 1), std::pair(6, 0), std::pair(7, 1)));
	auto xfers = h.transfers(0);
	ASSERT_EQ(xfers.size(), 6u);
	EXPECT_LE(pins.back().time_us, xfers.front().time_us);
	EXPECT_EQ(h.dev(0)->wdt_flag, 0);
	EXPECT_EQ(h.dev(0)->wdt_tog, 0);
}
