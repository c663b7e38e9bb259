// SPDX-License-Identifier: GPL-2.0
/*
 * pin_cases.h - the behaviour of KELO_GPIO as both test worlds check it,
 * on a test_board that is bound with kicking off: every logical pin read
 * and driven against the bridge lines the board is wired to (pin_oracle.h),
 * and every refusal with its log line. The unit suite runs the cases over
 * the simulated host, the guest suite over /dev/kelo0.
 */
#ifndef KELO_PIN_CASES_H
#define KELO_PIN_CASES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pin_oracle.h"
#include "test_board.h"
#include "test_results.h"

namespace pin_cases {

inline std::string line_of(const char *fmt, long long v)
{
	char buf[96];
	std::snprintf(buf, sizeof(buf), fmt, v);
	return buf;
}

/* A readable pin returns the bit of its line at either level, reads only that line, drives nothing. */
inline void read_returns_the_bit_of_the_pins_line(test_board &b)
{
	for (kelo_u32 pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		if (!r.readable)
			continue;
		SCOPED_TRACE(testing::Message() << "pin " << pin << " line " << r.line);
		const kelo_u32 bit = 1u << r.line;
		for (kelo_u32 levels : { bit, ~bit }) {
			b.set_levels(levels);
			b.forget();
			kelo_gpio_s rec = { KELO_GPIO_GET, pin, 0xdeadbeef };
			EXPECT_EQ(b.gpio(&rec), 0);
			EXPECT_EQ(rec.cmd, kelo_u32(KELO_GPIO_GET));
			EXPECT_EQ(rec.num, pin);
			EXPECT_EQ(rec.value, levels == bit ? 1u : 0u) << std::hex << "levels " << levels;
			EXPECT_EQ(b.take_log(), "");
			EXPECT_TRUE(b.take_pin_drives().empty()) << "a read drove a line";
			std::vector<int> reads;
			if (b.take_pin_reads(&reads)) {
				EXPECT_EQ(reads, std::vector<int>{ r.line });
			}
		}
	}
}

/* A drivable pin drives its line alone, any non-zero value high, and writes nothing back. */
inline void drive_sets_only_the_pins_line(test_board &b)
{
	struct row {
		kelo_u32 start, value;
		int level;
	};
	const row rows[] = {
		{ 0, 1, 1 }, { 0xffffffff, 0, 0 }, { 0, 256, 1 }, { 0, 0x80000000, 1 },
	};
	for (kelo_u32 pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		if (!r.drivable)
			continue;
		const kelo_u32 bit = 1u << r.line;
		for (const row &w : rows) {
			SCOPED_TRACE(testing::Message() << "pin " << pin << " value " << w.value);
			b.set_levels(w.start);
			b.forget();
			kelo_gpio_s rec = { KELO_GPIO_SET, pin, w.value };
			EXPECT_EQ(b.gpio(&rec), 0);
			EXPECT_EQ(b.levels(), w.level ? w.start | bit : w.start & ~bit) << std::hex;
			EXPECT_EQ(b.take_pin_drives(), (std::vector<std::pair<int, int>>{ { r.line, w.level } }));
			EXPECT_EQ(rec.cmd, kelo_u32(KELO_GPIO_SET));
			EXPECT_EQ(rec.num, pin);
			EXPECT_EQ(rec.value, w.value);
			EXPECT_EQ(b.take_log(), "");
			long copies;
			if (b.take_copies_to_user(&copies)) {
				EXPECT_EQ(copies, 0) << "a drive copies nothing back";
			}
		}
	}
}

/*
 * A pin that cannot do what is asked, a pin number out of range (checked
 * before the sub-command) and an unknown sub-command: EFAULT with the
 * library's log line, the record untouched, no line read or driven.
 */
inline void refusals_log_their_line_and_return_efault(test_board &b)
{
	struct row {
		kelo_u32 cmd, num;
		std::string log;
	};
	std::vector<row> rows;
	for (kelo_u32 pin = 0; pin < KELO_PIO_COUNT; pin++) {
		if (!pin_oracle_table[pin].readable)
			rows.push_back({ KELO_GPIO_GET, pin, line_of("\n PIO %lld not support input", pin) });
		if (!pin_oracle_table[pin].drivable)
			rows.push_back({ KELO_GPIO_SET, pin, line_of("\n PIO %lld not support output", pin) });
	}
	for (kelo_u32 cmd : { 0u, 1u, 2u, 3u, 7u }) {
		rows.push_back({ cmd, 12, "\n pio num  12 over" });
		rows.push_back({ cmd, 0xffffffff, "\n pio num  -1 over" });
	}
	rows.push_back({ KELO_GPIO_SET, 13, "\n pio num  13 over" });
	rows.push_back({ KELO_GPIO_SET, 0x80000000, "\n pio num  -2147483648 over" });
	for (kelo_u32 cmd : { 0u, 3u, 0x100u, 0xdeadbeefu })
		for (kelo_u32 num : { 0u, 4u, 11u })
			rows.push_back({ cmd, num, line_of("KELO_GPIO not support cmd 0x%llx ", cmd) });

	const kelo_u32 levels = 0x00ff01e0;
	b.set_levels(levels);
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << "cmd " << r.cmd << " num " << r.num);
		b.forget();
		kelo_gpio_s rec = { r.cmd, r.num, 0x5a5a5a5a };
		EXPECT_EQ(b.gpio(&rec), res_efault);
		EXPECT_EQ(b.take_log(), r.log + "\n");
		EXPECT_EQ(rec.cmd, r.cmd);
		EXPECT_EQ(rec.num, r.num);
		EXPECT_EQ(rec.value, 0x5a5a5a5au) << "a refused record was written back";
		EXPECT_TRUE(b.take_pin_drives().empty()) << "a refusal drove a line";
		EXPECT_EQ(b.levels(), levels);
		std::vector<int> reads;
		if (b.take_pin_reads(&reads)) {
			EXPECT_TRUE(reads.empty()) << "a refusal read a line";
		}
		long copies;
		if (b.take_copies_to_user(&copies)) {
			EXPECT_EQ(copies, 0) << "a refusal copies nothing back";
		}
	}
}

} // namespace pin_cases

#endif /* KELO_PIN_CASES_H */
