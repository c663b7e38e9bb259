// SPDX-License-Identifier: GPL-2.0
/*
 * The tools' pin table against kelo_ap.h's masks, and against the lines
 * that the simulated board sees the library read and drive.
 */
#include <bitset>

#include "client_fixture.h"
#include "pin_table.hpp"

namespace {

TEST(pin_table, agrees_with_the_capability_masks)
{
	unsigned readable = 0, drivable = 0;
	for (unsigned i = 0; i < KELO_PIO_COUNT; i++) {
		const kelo::pin_row &p = kelo::pin_table[i];
		EXPECT_EQ(p.pin, i) << "row " << i;
		readable |= unsigned(p.read) << p.pin;
		drivable |= unsigned(p.drive) << p.pin;
	}
	EXPECT_EQ(std::bitset<12>(readable), std::bitset<12>(KELO_PIO_READABLE_MASK))
		<< "pins where they differ: " << std::bitset<12>(readable ^ KELO_PIO_READABLE_MASK);
	EXPECT_EQ(std::bitset<12>(drivable), std::bitset<12>(KELO_PIO_DRIVABLE_MASK))
		<< "pins where they differ: " << std::bitset<12>(drivable ^ KELO_PIO_DRIVABLE_MASK);
}

class pin_table_board_test : public client_test {};

/* Driving a pin moves exactly the line the table names, and nothing else. */
TEST_F(pin_table_board_test, each_drivable_pin_moves_its_own_line)
{
	for (const kelo::pin_row &p : kelo::pin_table) {
		if (!p.drive)
			continue;
		SCOPED_TRACE("pin " + std::to_string(p.pin));
		kelo_u32 before = host().levels(0);
		ASSERT_TRUE(client().gpio_set(p.pin, !(before >> p.line & 1)).ok());
		EXPECT_EQ(host().levels(0) ^ before, 1u << p.line)
			<< "lines that moved: " << std::bitset<32>(host().levels(0) ^ before);
	}
}

/* Reading a pin shows the level of the line the table names. */
TEST_F(pin_table_board_test, each_readable_pin_reads_its_own_line)
{
	for (const kelo::pin_row &p : kelo::pin_table) {
		if (!p.read)
			continue;
		SCOPED_TRACE("pin " + std::to_string(p.pin));
		for (int level : { 1, 0 }) {
			/* Every other line at the opposite level, so a wrong bit shows. */
			for (int line = 0; line < 32; line++)
				sim_host::op_set_gpio(host().dev(0), line, line == int(p.line) ? level : !level);
			auto r = client().gpio_get(p.pin);
			ASSERT_TRUE(r.ok()) << r.err().why();
			EXPECT_EQ(r.value(), unsigned(level));
		}
	}
}

} // namespace
