// SPDX-License-Identifier: GPL-2.0
/*
 * test_pins.cpp - KELO_GPIO through /dev/kelo0: every logical pin read and
 * driven against the bridge lines of the board, and every refusal.
 */
#include <cstdio>

#include "guest_fixture.h"

using guest::pio_table;

namespace {

// The value is passed as a long long, so the format must use %lld, and exactly once.
std::string fmt(const char *f, long long v)
{
	char buf[96];
	std::snprintf(buf, sizeof(buf), f, v);
	return buf;
}

} // namespace

using pin_test = board_test;

TEST_F(pin_test, read_returns_the_bit_of_the_pins_line)
{
	for (std::uint32_t pin = 0; pin < KELO_PIO_COUNT; pin++) {
		if (!pio_table[pin].readable)
			continue;
		SCOPED_TRACE("pin " + std::to_string(pin));
		const std::uint32_t bit = 1u << pio_table[pin].line;
		std::uint64_t seq = b.pin_seq();

		for (std::uint32_t levels : { bit, ~bit }) {
			b.set_levels(levels);
			guest::kmsg log;
			// The value starts as filler that must be overwritten, while the command and the pin
			// number must come back as they were sent.
			kelo_gpio_s rec = { KELO_GPIO_GET, pin, 0xdeadbeef };
			EXPECT_EQ(b.ioctl(KELO_GPIO, &rec), 0);
			EXPECT_EQ(rec.cmd, KELO_GPIO_GET);
			EXPECT_EQ(rec.num, pin);
			EXPECT_EQ(rec.value, levels == bit ? 1u : 0u) << std::hex << "levels " << levels;
			EXPECT_TRUE(log.take_texts().empty());
		}
		EXPECT_TRUE(b.pins_since(seq).empty()) << "a read drove a line";
	}
}

TEST_F(pin_test, drive_sets_only_the_pins_line)
{
	for (std::uint32_t pin = 0; pin < KELO_PIO_COUNT; pin++) {
		if (!pio_table[pin].drivable)
			continue;
		SCOPED_TRACE("pin " + std::to_string(pin));
		const int line = pio_table[pin].line;
		struct {
			std::uint32_t start, value, expect;
		} rows[] = {
			{ 0, 1, 1u << line },
			{ 0, 256, 1u << line },		/* any non-zero value is level 1 */
			{ 0xffffffff, 0, ~(1u << line) },
		};
		for (const auto &row : rows) {
			b.set_levels(row.start);
			std::uint64_t seq = b.pin_seq();
			kelo_gpio_s rec = { KELO_GPIO_SET, pin, row.value };
			EXPECT_EQ(b.ioctl(KELO_GPIO, &rec), 0);
			EXPECT_EQ(b.levels(), row.expect) << std::hex << "value " << row.value;
			auto events = b.pins_since(seq);
			// Exactly one set-pin call: a second call would be caught here even if it left the
			// levels right.
			ASSERT_EQ(events.size(), 1u);
			EXPECT_EQ(events[0].line, line);
			EXPECT_EQ(events[0].level, row.value ? 1 : 0);
			EXPECT_EQ(rec.cmd, KELO_GPIO_SET);	/* nothing copied back */
			EXPECT_EQ(rec.num, pin);
			EXPECT_EQ(rec.value, row.value);
		}
	}
}

TEST_F(pin_test, refusals_log_their_line_and_return_efault)
{
	struct row {
		std::uint32_t cmd, num;
		std::string log;
	};
	std::vector<row> rows;
	// The rows follow the pin table, so a pin that can be neither read nor driven gives two of
	// them, one for each direction.
	for (std::uint32_t pin = 0; pin < KELO_PIO_COUNT; pin++) {
		if (!pio_table[pin].readable)
			rows.push_back({ KELO_GPIO_GET, pin, fmt("\n PIO %lld not support input", pin) });
		if (!pio_table[pin].drivable)
			rows.push_back({ KELO_GPIO_SET, pin, fmt("\n PIO %lld not support output", pin) });
	}
	// The pin number is checked before the command: with number 12, the first one refused, even
	// commands 0 and 3 log the number's line and not the unsupported command's. The number is
	// logged as signed, so 0xffffffff appears as -1.
	for (std::uint32_t cmd : { 0u, 1u, 2u, 3u }) {
		rows.push_back({ cmd, 12, "\n pio num  12 over" });
		rows.push_back({ cmd, 0xffffffff, "\n pio num  -1 over" });
	}
	// These pin numbers are in range, so the refusal comes from the command alone.
	rows.push_back({ 0, 0, "KELO_GPIO not support cmd 0x0 " });
	rows.push_back({ 3, 4, "KELO_GPIO not support cmd 0x3 " });
	rows.push_back({ 0x100, 11, "KELO_GPIO not support cmd 0x100 " });

	b.set_levels(0x00ff01e0);
	for (const row &r : rows) {
		SCOPED_TRACE("cmd " + std::to_string(r.cmd) + " num " + std::to_string(r.num));
		std::uint64_t seq = b.pin_seq();
		guest::kmsg log;
		kelo_gpio_s rec = { r.cmd, r.num, 0x5a5a5a5a };
		EXPECT_EQ(b.ioctl(KELO_GPIO, &rec), res_efault);
		// Comparing the whole list also fails on an extra record, not just on a missing or
		// different one.
		EXPECT_EQ(log.take_texts(), std::vector<std::string>{ r.log });
		EXPECT_EQ(rec.cmd, r.cmd);
		EXPECT_EQ(rec.num, r.num);
		EXPECT_EQ(rec.value, 0x5a5a5a5au) << "a refused record was written back";
		EXPECT_TRUE(b.pins_since(seq).empty()) << "a refusal drove a line";
		EXPECT_EQ(b.levels(), 0x00ff01e0u);
	}
}
