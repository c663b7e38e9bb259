// SPDX-License-Identifier: GPL-2.0
/*
 * test_peers.cpp - the board's bus and lines as the kernel's other users
 * see them: i2cdetect and i2ctransfer through i2c-dev, gpioget and gpioset
 * through gpiolib's character device, agreeing with the library.
 */
#include <cstdio>
#include <set>
#include <sstream>

#include "guest_fixture.h"

namespace {

/* The addresses that i2cdetect's grid shows as answering. */
std::set<unsigned> detected(const std::string &grid)
{
	// Only lines with a colon as their third character are rows, which drops the column header. A
	// row's hexadecimal label is its first address and each cell adds its column: in "40: -- -- --
	// -- 44" the fifth cell is column 4, so 0x40 + 4 gives 0x44. A cell's own text is not parsed;
	// whatever is not "--" counts as answering.
	std::set<unsigned> found;
	std::istringstream in(grid);
	std::string line;
	while (std::getline(in, line)) {
		unsigned row;
		if (line.size() < 4 || line[2] != ':' || std::sscanf(line.c_str(), "%x:", &row) != 1)
			continue;
		std::istringstream cells(line.substr(3));
		std::string cell;
		for (unsigned col = 0; col < 16 && cells >> cell; col++)
			if (cell != "--")
				found.insert(row + col);
	}
	return found;
}

} // namespace

using peer_test = board_test;

TEST_F(peer_test, i2cdetect_sees_the_devices_the_scan_counts)
{
	std::string bus = std::to_string(b.i2c_bus());
	// -a makes the tool probe the whole range 0x00 to 0x7f. Without it the skipped addresses at
	// the start of the first row are printed as blanks, which the parser's >> would swallow,
	// shifting the later columns.
	auto r = guest::run({ "i2cdetect", "-y", "-a", bus });
	ASSERT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(detected(r.out), (std::set<unsigned>{ regblock_addr7, mcu_addr7 })) << r.out;
	// One transfer for each of the 128 addresses. This has to be counted before the library's own
	// scan below, which adds its probes to the same log.
	EXPECT_EQ(b.xfers().size(), 128u) << "i2cdetect went through the board's adapter";

	std::uint32_t count = 0;
	ASSERT_EQ(b.ioctl(KELO_I2C_SCAN, &count), 0);
	EXPECT_EQ(count, detected(r.out).size());
}

TEST_F(peer_test, i2ctransfer_and_the_library_share_register_0x114)
{
	std::string bus = std::to_string(b.i2c_bus());
	b.set_reg(0x114, 0x12345678);
	std::uint32_t value = 8;
	ASSERT_EQ(b.ioctl(KELO_REG114_HI, &value), 0);	/* 0x12345678 -> 0x12385678 */

	// The register number goes out high byte first, 0x01 0x14, but the value comes back low byte
	// first: 0x12385678 reads as 78 56 38 12.
	auto r = guest::run({ "i2ctransfer", "-y", bus, "w2@0x44", "0x01", "0x14", "r4@0x44" });
	ASSERT_EQ(r.status, 0) << r.out;
	EXPECT_EQ(r.out, "0x78 0x56 0x38 0x12\n");

	r = guest::run({ "i2ctransfer", "-y", bus, "w6@0x44", "0x01", "0x14", "0xff", "0xff", "0xff", "0xff" });
	ASSERT_EQ(r.status, 0) << r.out;
	value = 2;
	// The low command replaces bits 0-3 and also clears bit 7, so 0xffffffff with value 2 becomes
	// 0xffffff72, not 0xfffffff2.
	ASSERT_EQ(b.ioctl(KELO_REG114_LO, &value), 0);
	EXPECT_EQ(b.reg(0x114), 0xffffff72u) << "the library read what i2ctransfer wrote";

	r = guest::run({ "i2ctransfer", "-y", bus, "w2@0x44", "0x01", "0x14", "r4@0x44" });
	EXPECT_EQ(r.out, "0x72 0xff 0xff 0xff\n");
}

TEST_F(peer_test, gpioget_reads_what_the_library_drives)
{
	const std::string chip = b.gpio_label();
	for (std::uint32_t pin : { 0u, 4u, 7u, 8u, 10u }) {
		int line = guest::pio_table[pin].line;
		SCOPED_TRACE("pin " + std::to_string(pin) + " line " + std::to_string(line));
		// Both levels are tried on each pin, so a line stuck at one level cannot pass.
		for (std::uint32_t level : { 1u, 0u }) {
			ASSERT_EQ(b.pin_set(pin, level), 0);
			auto r = guest::run({ "gpioget", chip, std::to_string(line) });
			ASSERT_EQ(r.status, 0) << r.out;
			EXPECT_EQ(r.out, std::to_string(level) + "\n");
		}
	}
}

TEST_F(peer_test, the_library_reads_what_gpioset_drives)
{
	const std::string chip = b.gpio_label();
	for (std::uint32_t pin : { 3u, 5u, 11u }) {
		int line = guest::pio_table[pin].line;
		SCOPED_TRACE("pin " + std::to_string(pin) + " line " + std::to_string(line));
		for (std::uint32_t level : { 1u, 0u }) {
			// Taken before the tool runs, so that the events below are its own calls; the last of
			// them must be on the requested line.
			std::uint64_t seq = b.pin_seq();
			auto r = guest::run({ "gpioset", chip, std::to_string(line) + "=" + std::to_string(level) });
			ASSERT_EQ(r.status, 0) << r.out;
			auto events = b.pins_since(seq);
			ASSERT_FALSE(events.empty());
			EXPECT_EQ(events.back().line, line);
			// A filler that is neither 0 nor 1, so a get that returned 0 without storing a level
			// would fail the comparison.
			std::uint32_t value = 0xeeeeeeee;
			ASSERT_EQ(b.pin_get(pin, &value), 0);
			EXPECT_EQ(value, level);
		}
	}
}

TEST_F(peer_test, gpio_tools_see_the_kick_line_toggle)
{
	const std::string chip = b.gpio_label();
	std::uint64_t seq = b.pin_seq();
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	std::set<std::string> seen;
	// Up to 30 polls, at least 100 ms apart, span three seconds or more, enough for a line that
	// toggles about once a second to show both levels. The loop ends as soon as it has seen both.
	for (int i = 0; i < 30 && seen.size() < 2; i++) {
		auto r = guest::run({ "gpioget", chip, "7" });
		ASSERT_EQ(r.status, 0) << r.out;
		seen.insert(r.out);
		guest::sleep_ms(100);
	}
	ASSERT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
	EXPECT_EQ(seen, (std::set<std::string>{ "0\n", "1\n" }));
	EXPECT_FALSE(b.line_since(7, seq).empty());
}
