// SPDX-License-Identifier: GPL-2.0
/*
 * face_cases.h - the board's gpio_chip and watchdog device as both test
 * worlds check them, on a face_board that is bound with kicking off and
 * the controller's watchdog off: lines read, drive and refuse as the pin
 * table says (pin_oracle.h), the kick line is the library's, the watchdog
 * device takes kicking from the tick and gives it back, says what the
 * controller did, and leaves a board as it found it; refusals are
 * rate-limited; what is held across an unbind reaches nothing. The unit
 * suite runs them over the library's callbacks, the guest suite over the
 * GPIO character device and /dev/watchdogN.
 */
#ifndef KELO_FACE_CASES_H
#define KELO_FACE_CASES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face_board.h"
#include "pin_oracle.h"
#include "test_results.h"

namespace face_cases {

using line_as = face_board::line_as;

constexpr unsigned kick_pin = 10;	/* bridge line 7 */
constexpr int kick_line = 7;
constexpr unsigned two_ticks_ms = 2500;	/* a tick a second: two at least, wherever its phase */
constexpr unsigned log_interval_ms = 5100;	/* past the log's rate-limit interval of 5 s */

inline std::vector<kelo_u8> frame(kelo_u8 code)
{
	return { code, 0, 0, 0, 0 };
}

inline std::vector<std::string> texts(const std::vector<face_board::log_record> &log)
{
	std::vector<std::string> out;
	for (const face_board::log_record &r : log)
		out.push_back(r.text);
	return out;
}

/* Empties what the board has kept, so that a case sees only its own calls. */
inline void forget(face_board &b)
{
	std::vector<int> reads;
	b.take_controller_writes();
	b.take_transfers();
	b.take_kicks();
	b.take_pin_drives();
	b.take_log();
	b.take_pin_reads(&reads);
}

/* Every kick at the other level than the one before it. */
inline ::testing::AssertionResult alternate(const std::vector<int> &kicks)
{
	for (std::size_t i = 1; i < kicks.size(); i++)
		if (kicks[i] == kicks[i - 1])
			return ::testing::AssertionFailure() << "kick " << i << " repeats level " << kicks[i];
	return ::testing::AssertionSuccess();
}

inline void expect_no_reads(face_board &b, const char *what)
{
	std::vector<int> reads;
	if (b.take_pin_reads(&reads)) {
		EXPECT_TRUE(reads.empty()) << what;
	}
}

/*
 * The log's rate limit is one for every caller, so a case that checks
 * refusal lines lets its interval pass first: the next refusal begins a
 * burst of 10 (with the count an earlier burst suppressed, if any). That
 * refusal's lines are forgotten; nine of the burst are left.
 */
inline void open_log_window(face_board &b)
{
	b.let_time_pass(log_interval_ms);
	EXPECT_EQ(b.request_line(8, line_as::input), res_einval);
	b.take_log();
}

/* ---- the gpio_chip ---- */

/*
 * A readable line reads its bridge line at either level, reading only
 * that line; a drivable one drives its line alone; the others are refused
 * with EINVAL and the pin command's log line, no host call. No transfers.
 */
inline void lines_read_drive_and_refuse_as_the_pin_table_says(face_board &b)
{
	open_log_window(b);
	for (unsigned pin = 0; pin < KELO_PIO_COUNT; pin++) {
		if (pin == kick_pin)
			continue;	/* the library's own: the kick line's case */
		const pin_oracle &r = pin_oracle_table[pin];
		SCOPED_TRACE(testing::Message() << "pin " << pin << " line " << r.line);
		const kelo_u32 bit = 1u << r.line;
		const std::string no_in = "\n PIO " + std::to_string(pin) + " not support input";
		const std::string no_out = "\n PIO " + std::to_string(pin) + " not support output";

		forget(b);
		int h = b.request_line(pin, line_as::input);
		if (r.readable) {
			ASSERT_GE(h, 0);
			expect_no_reads(b, "a request as input reads nothing");
			for (bool high : { true, false }) {
				b.set_levels(high ? bit : ~bit);
				EXPECT_EQ(b.read_line(h), high ? 1 : 0) << std::hex << "levels " << b.levels();
				std::vector<int> reads;
				if (b.take_pin_reads(&reads)) {
					EXPECT_EQ(reads, std::vector<int>{ r.line });
				}
			}
			b.release_line(h);
			EXPECT_TRUE(b.take_log().empty());
		} else {
			EXPECT_EQ(h, res_einval);
			EXPECT_EQ(texts(b.take_log()), std::vector<std::string>{ no_in });
			expect_no_reads(b, "a refused input reads nothing");
		}
		EXPECT_TRUE(b.take_pin_drives().empty()) << "an input drove a line";

		b.set_levels(0);
		h = b.request_line(pin, line_as::output, 1);
		if (r.drivable) {
			ASSERT_GE(h, 0);
			EXPECT_EQ(b.take_pin_drives(), (std::vector<std::pair<int, int>>{ { r.line, 1 } }));
			EXPECT_EQ(b.levels(), bit) << std::hex;
			EXPECT_EQ(b.drive_line(h, 0), 0);
			EXPECT_EQ(b.take_pin_drives(), (std::vector<std::pair<int, int>>{ { r.line, 0 } }));
			EXPECT_EQ(b.levels(), 0u) << std::hex;
			b.release_line(h);
			EXPECT_TRUE(b.take_log().empty());
		} else {
			EXPECT_EQ(h, res_einval);
			EXPECT_EQ(texts(b.take_log()), std::vector<std::string>{ no_out });
			EXPECT_TRUE(b.take_pin_drives().empty()) << "a refused output drove its line";
			EXPECT_EQ(b.levels(), 0u) << std::hex;
		}
	}
	EXPECT_EQ(b.take_transfers(), 0u) << "pins make no bus traffic";
}

inline void lines_are_named_after_their_pins(face_board &b)
{
	for (unsigned pin = 0; pin < KELO_PIO_COUNT; pin++)
		EXPECT_EQ(b.line_name(pin), pin == kick_pin ? "pin10-kick" : "pin" + std::to_string(pin));
}

/*
 * Pins 8 to 11 are fixed: 8 to 10 outputs, 11 an input, whatever a
 * request asks. Pins 0 to 7 are inputs after bind and follow the chip,
 * also across a request; a new bind makes them inputs again.
 */
inline void direction_is_fixed_for_one_way_pins_and_follows_the_chip_for_the_others(face_board &b)
{
	b.unbind();	/* a chip through which nothing was requested yet */
	b.bind();
	for (unsigned pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		SCOPED_TRACE(testing::Message() << "pin " << pin);
		const int fixed = !r.readable ? face_board::dir_out : !r.drivable ? face_board::dir_in : -1;
		const int in = fixed < 0 ? face_board::dir_in : fixed;
		const int out = fixed < 0 ? face_board::dir_out : fixed;
		EXPECT_EQ(b.line_direction(pin), in) << "after bind";
		if (pin == kick_pin)
			continue;
		int h = b.request_line(pin, line_as::output, 1);
		EXPECT_EQ(h >= 0, r.drivable) << h;
		EXPECT_EQ(b.line_direction(pin), out) << "requested as output";
		if (h >= 0 && r.readable) {
			EXPECT_EQ(b.set_direction(h, line_as::input), 0);
			EXPECT_EQ(b.line_direction(pin), in) << "made input";
			EXPECT_EQ(b.set_direction(h, line_as::output, 0), 0);
			EXPECT_EQ(b.line_direction(pin), out) << "made output again";
		}
		if (h >= 0)
			b.release_line(h);
		EXPECT_EQ(b.line_direction(pin), out) << "released, as last set";
		h = b.request_line(pin, line_as::input);
		EXPECT_EQ(h >= 0, r.readable) << h;
		EXPECT_EQ(b.line_direction(pin), in) << "requested as input";
		if (h >= 0)
			b.release_line(h);
	}
	int h = b.request_line(3, line_as::output, 1);
	ASSERT_GE(h, 0);
	b.release_line(h);
	b.unbind();
	b.bind();
	EXPECT_EQ(b.line_direction(3), face_board::dir_in) << "an output of one bind is an input after the next";
}

/* The library holds the kick line: no request of it, whatever it asks, reaches the line. */
inline void the_kick_line_is_the_librarys_and_a_request_of_it_is_busy(face_board &b)
{
	forget(b);
	EXPECT_EQ(b.request_line(kick_pin, line_as::as_is), res_ebusy);
	EXPECT_EQ(b.request_line(kick_pin, line_as::input), res_ebusy);
	EXPECT_EQ(b.request_line(kick_pin, line_as::output, 0), res_ebusy);
	EXPECT_EQ(b.request_line(kick_pin, line_as::output, 1), res_ebusy);
	EXPECT_TRUE(b.take_kicks().empty()) << "a request drove the kick line";
	EXPECT_TRUE(b.take_pin_drives().empty());
	EXPECT_TRUE(b.take_log().empty());
	EXPECT_EQ(b.line_direction(kick_pin), face_board::dir_out);
	for (unsigned pin : { 8u, 9u }) {
		SCOPED_TRACE(testing::Message() << "pin " << pin);
		int h = b.request_line(pin, line_as::output, 0);
		EXPECT_GE(h, 0) << "the fixed outputs beside it are the users'";
		if (h >= 0)
			b.release_line(h);
	}
	EXPECT_TRUE(b.take_kicks().empty());
}

/*
 * A line that can only be driven reads back the level last driven (bind
 * drives line 5 high and line 6 low), without asking the host; a driven
 * line that can also be read reads its bridge line. Neither logs.
 */
inline void a_read_of_a_driven_line_gives_its_level_and_logs_nothing(face_board &b)
{
	b.unbind();	/* the levels of bind, not of an earlier case */
	b.bind();
	forget(b);
	for (unsigned pin : { 8u, 9u }) {
		SCOPED_TRACE(testing::Message() << "pin " << pin << " as bind left it");
		int h = b.request_line(pin, line_as::as_is);
		ASSERT_GE(h, 0);
		EXPECT_EQ(b.read_line(h), pin == 8 ? 1 : 0);
		b.release_line(h);
		expect_no_reads(b, "the host has no read of an output-only line");
	}
	for (unsigned pin = 0; pin < KELO_PIO_COUNT; pin++) {
		const pin_oracle &r = pin_oracle_table[pin];
		if (!r.drivable || pin == kick_pin)
			continue;
		for (int level : { 1, 0 }) {
			SCOPED_TRACE(testing::Message() << "pin " << pin << " driven " << level);
			int h = b.request_line(pin, line_as::output, level);
			ASSERT_GE(h, 0);
			expect_no_reads(b, "a request as output reads nothing");
			EXPECT_EQ(b.read_line(h), level);
			std::vector<int> reads;
			if (b.take_pin_reads(&reads)) {
				EXPECT_EQ(reads, r.readable ? std::vector<int>{ r.line } : std::vector<int>{});
			}
			b.release_line(h);
		}
	}
	EXPECT_TRUE(b.take_log().empty()) << "a read of an output line logs";
}

/*
 * Refusals through the chip share the log's rate limit, privileged
 * callers' too: 10 lines in 5 s, then the count of those suppressed.
 */
inline void refusals_through_the_chip_are_rate_limited_for_everyone(face_board &b)
{
	open_log_window(b);
	for (int i = 0; i < 14; i++)
		EXPECT_EQ(b.request_line(8, line_as::input), res_einval);
	EXPECT_EQ(texts(b.take_log()), std::vector<std::string>(9, "\n PIO 8 not support input"))
		<< "the burst's other nine";
	b.let_time_pass(log_interval_ms);
	EXPECT_EQ(b.request_line(8, line_as::input), res_einval);
	std::vector<face_board::log_record> log = b.take_log();
	ASSERT_EQ(log.size(), 2u);
	EXPECT_EQ(log[0].level, 4);
	EXPECT_EQ(log[0].text, "kelo-z7-r10: 5 callbacks suppressed");
	EXPECT_EQ(log[1].text, "\n PIO 8 not support input");
}

/* ---- the watchdog device ---- */

/* The opener tells the controller on (code 1) and takes kicking: only its keep-alives kick. */
inline void an_open_switches_the_controller_on_and_only_keep_alives_kick(face_board &b)
{
	forget(b);
	ASSERT_EQ(b.wdt_open(), 0);
	EXPECT_EQ(b.take_controller_writes(), std::vector<std::vector<kelo_u8>>{ frame(1) });
	EXPECT_TRUE(b.controller_wdt_on());
	EXPECT_EQ(b.wdt_flag(), 1u);
	bool active;
	if (b.wdt_active(&active)) {
		EXPECT_TRUE(active);
	}
	long ret;
	if (b.wdt_set_timeout(5, &ret)) {
		EXPECT_EQ(ret, 0) << "the controller's own timeout";
		EXPECT_EQ(b.take_kicks().size(), 1u) << "the watchdog core pings with a new timeout";
	}
	b.let_time_pass(two_ticks_ms);
	EXPECT_TRUE(b.take_kicks().empty()) << "the tick kicks no more";
	std::vector<int> kicks;
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(testing::Message() << "keep-alive " << i);
		EXPECT_EQ(i % 2 ? b.wdt_keepalive() : b.wdt_write("k"), 0);
		std::vector<int> one = b.take_kicks();
		EXPECT_EQ(one.size(), 1u) << "one kick a keep-alive";
		kicks.insert(kicks.end(), one.begin(), one.end());
	}
	EXPECT_TRUE(alternate(kicks));
	EXPECT_TRUE(b.take_controller_writes().empty());
	EXPECT_TRUE(b.take_log().empty());
	EXPECT_EQ(b.wdt_write("V"), 0);
	b.wdt_close();
}

/* A magic close tells the controller off (code 2); the tick kicks again once a mode says so. */
inline void a_magic_close_is_mode_2_and_kicking_goes_back_to_the_tick(face_board &b)
{
	ASSERT_EQ(b.wdt_open(), 0);
	EXPECT_EQ(b.wdt_keepalive(), 0);
	EXPECT_EQ(b.wdt_write("V"), 0);
	forget(b);
	b.wdt_close();
	EXPECT_EQ(b.take_controller_writes(), std::vector<std::vector<kelo_u8>>{ frame(2) });
	EXPECT_FALSE(b.controller_wdt_on());
	EXPECT_EQ(b.wdt_flag(), 0u);
	bool active;
	if (b.wdt_active(&active)) {
		EXPECT_FALSE(active);
	}
	b.let_time_pass(two_ticks_ms);
	EXPECT_TRUE(b.take_kicks().empty()) << "the tick kicks nothing until a mode says so";
	ASSERT_EQ(b.wdt_mode(KELO_WDT_KICK), 0);
	b.let_time_pass(two_ticks_ms);
	std::vector<int> kicks = b.take_kicks();
	EXPECT_GE(kicks.size(), 2u) << "the tick kicks again";
	EXPECT_TRUE(alternate(kicks));
	EXPECT_TRUE(b.take_log().empty());
}

/* WDIOS_DISABLECARD stops as a magic close does, WDIOS_ENABLECARD starts as an open. */
inline void disablecard_stops_and_enablecard_starts_again(face_board &b)
{
	ASSERT_EQ(b.wdt_open(), 0);
	forget(b);
	EXPECT_EQ(b.wdt_stop(), 0);
	EXPECT_EQ(b.take_controller_writes(), std::vector<std::vector<kelo_u8>>{ frame(2) });
	EXPECT_EQ(b.wdt_flag(), 0u);
	EXPECT_FALSE(b.controller_wdt_on());
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0) << "kicking is back with the tick";
	EXPECT_EQ(b.wdt_start(), 0);
	EXPECT_EQ(b.take_controller_writes(), std::vector<std::vector<kelo_u8>>{ frame(1) });
	EXPECT_EQ(b.wdt_flag(), 1u);
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), res_ebusy) << "the device owns kicking again";
	EXPECT_EQ(b.wdt_keepalive(), 0);
	EXPECT_EQ(b.take_kicks().size(), 1u);
	EXPECT_EQ(b.wdt_write("V"), 0);
	b.wdt_close();
	EXPECT_EQ(b.take_controller_writes(), std::vector<std::vector<kelo_u8>>{ frame(2) });
}

/* The kick line's phase passes from the tick to the device and back: every kick toggles it. */
inline void keep_alives_continue_the_ticks_alternation(face_board &b)
{
	ASSERT_EQ(b.wdt_mode(KELO_WDT_KICK), 0);
	b.let_time_pass(two_ticks_ms);
	ASSERT_EQ(b.wdt_open(), 0);
	std::vector<int> by_tick = b.take_kicks();
	ASSERT_GE(by_tick.size(), 2u) << "the tick kicked";
	EXPECT_TRUE(alternate(by_tick));
	EXPECT_EQ(b.wdt_keepalive(), 0);
	EXPECT_EQ(b.wdt_write("V"), 0);
	std::vector<int> by_device = b.take_kicks();
	ASSERT_EQ(by_device.size(), 2u);
	EXPECT_NE(by_device[0], by_tick.back()) << "the device goes on from the tick's phase";
	EXPECT_TRUE(alternate(by_device));
	b.wdt_close();
	EXPECT_EQ(b.wdt_flag(), 1u) << "kicking goes back to the tick that had it";
	b.let_time_pass(two_ticks_ms);
	std::vector<int> again = b.take_kicks();
	ASSERT_GE(again.size(), 2u) << "the tick kicks again";
	EXPECT_NE(again[0], by_device.back()) << "the tick goes on from the device's phase";
	EXPECT_TRUE(alternate(again));
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0);
}

/*
 * While the device owns kicking, every KELO_WDT mode and a drive of the
 * kick pin through the pin command are refused with EBUSY before any
 * work; other pins drive. Once closed, both work again.
 */
inline void kelo_wdt_and_the_kick_pin_are_busy_while_the_device_owns_kicking(face_board &b)
{
	ASSERT_EQ(b.wdt_open(), 0);
	forget(b);
	for (kelo_u32 mode : { 1u, 2u, 98u, 99u, 5u }) {
		SCOPED_TRACE(testing::Message() << "mode " << mode);
		EXPECT_EQ(b.wdt_mode(mode), res_ebusy);
		EXPECT_EQ(b.wdt_flag(), 1u);
		EXPECT_TRUE(b.controller_wdt_on());
	}
	EXPECT_EQ(b.take_transfers(), 0u);
	kelo_gpio_s rec = { KELO_GPIO_SET, kick_pin, 0 };
	EXPECT_EQ(b.gpio(&rec), res_ebusy);
	rec = { KELO_GPIO_SET, 9, 1 };
	EXPECT_EQ(b.gpio(&rec), 0);
	EXPECT_EQ(b.take_pin_drives(), (std::vector<std::pair<int, int>>{ { 6, 1 } }));
	EXPECT_TRUE(b.take_log().empty());
	b.let_time_pass(two_ticks_ms);
	EXPECT_TRUE(b.take_kicks().empty()) << "the device's keep-alives are the only kicks";

	EXPECT_EQ(b.wdt_write("V"), 0);
	b.wdt_close();
	forget(b);
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0);
	EXPECT_EQ(b.wdt_mode(5), 0);
	EXPECT_EQ(texts(b.take_log()), std::vector<std::string>{ "KELO_WDT not support cmd 0x5 " });
	rec = { KELO_GPIO_SET, kick_pin, 0 };
	EXPECT_EQ(b.gpio(&rec), 0);
	EXPECT_EQ(b.take_kicks(), std::vector<int>{ 0 });
}

/*
 * With every controller transfer failing, an open fails and kicking stays
 * with the tick; a stop fails and the device keeps kicking, the
 * controller's watchdog still on. Once it answers, the stop goes through.
 * (Whether the user's keep-alives then reach the board is the watchdog
 * core's: 6.12's drops them, counting the device as stopped hardware.)
 */
inline void start_and_stop_fail_with_the_controller_and_change_nothing(face_board &b)
{
	b.fail_controller(-5);
	EXPECT_EQ(b.wdt_open(), res_eio);
	EXPECT_EQ(b.wdt_flag(), 0u);
	bool active;
	if (b.wdt_active(&active)) {
		EXPECT_FALSE(active);
	}
	EXPECT_EQ(b.wdt_mode(KELO_WDT_KICK), 0) << "kicking stays with the tick";
	b.take_kicks();
	b.let_time_pass(two_ticks_ms);
	EXPECT_GE(b.take_kicks().size(), 2u) << "the tick kicks";
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0);

	b.clear_faults();
	ASSERT_EQ(b.wdt_open(), 0);
	b.fail_controller(-5);
	forget(b);
	EXPECT_EQ(b.wdt_stop(), res_eio);
	EXPECT_TRUE(b.controller_wdt_on());
	EXPECT_EQ(b.wdt_flag(), 1u);
	if (b.wdt_active(&active)) {
		EXPECT_TRUE(active);
	}
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), res_ebusy) << "the device still owns kicking";
	b.let_time_pass(two_ticks_ms);
	EXPECT_TRUE(b.take_kicks().empty()) << "the tick took kicking back";

	b.clear_faults();
	EXPECT_EQ(b.wdt_stop(), 0);
	EXPECT_FALSE(b.controller_wdt_on());
	EXPECT_EQ(b.wdt_flag(), 0u);
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0);
	EXPECT_EQ(b.wdt_write("V"), 0);
	b.wdt_close();
}

/* The watchdog core takes a start's result for an errno: a host's odd transfer result is none. */
inline void a_failed_start_hands_the_opener_an_errno_whatever_the_transfer_returned(face_board &b)
{
	struct row {
		int transfer;
		long open;
	};
	const row rows[] = { { -5, res_eio }, { -110, -110 }, { -4096, res_eio },
			     { -2147483647 - 1, res_eio }, { 0, res_eio }, { 7, res_eio } };
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << "transfer result " << r.transfer);
		b.clear_faults();
		b.fail_controller(r.transfer);
		int ret = b.wdt_open();
		EXPECT_EQ(ret, r.open);
		if (ret == 0) {
			b.wdt_write("V");
			b.wdt_close();
		}
		EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0) << "kicking stays with the library";
		EXPECT_EQ(b.wdt_flag(), 0u);
	}
	b.clear_faults();
}

/*
 * A board that KELO_WDT switched on is left on with the tick kicking, no
 * code 2 after the device's session; one found off is told off again.
 */
inline void the_device_leaves_a_board_switched_on_through_kelo_wdt_as_it_found_it(face_board &b)
{
	for (bool on : { true, false }) {
		SCOPED_TRACE(on ? "switched on" : "switched off");
		ASSERT_EQ(b.wdt_mode(on ? KELO_WDT_ON : KELO_WDT_OFF), 0);
		forget(b);
		ASSERT_EQ(b.wdt_open(), 0);
		EXPECT_EQ(b.wdt_write("V"), 0);
		b.wdt_close();
		std::vector<std::vector<kelo_u8>> want = { frame(1) };
		if (!on)
			want.push_back(frame(2));
		EXPECT_EQ(b.take_controller_writes(), want);
		EXPECT_EQ(b.controller_wdt_on(), on);
		EXPECT_EQ(b.wdt_flag(), on ? 1u : 0u);
		b.take_kicks();
		b.let_time_pass(two_ticks_ms);
		std::vector<int> kicks = b.take_kicks();
		if (on) {
			EXPECT_GE(kicks.size(), 2u) << "the tick kicks again";
			EXPECT_TRUE(alternate(kicks));
		} else {
			EXPECT_TRUE(kicks.empty());
		}
	}
}

/*
 * A line and the watchdog's file held across an unbind get -ENODEV and
 * reach nothing of the board; the new binding's faces work, the device
 * not owning kicking, its first kick low as after every bind.
 */
inline void a_line_and_a_watchdog_held_across_unbind_fail_and_reach_nothing(face_board &b)
{
	int h = b.request_line(0, line_as::output, 1);
	ASSERT_GE(h, 0);
	ASSERT_EQ(b.wdt_open(), 0);
	b.unbind();
	EXPECT_FALSE(b.faces_present()) << "unbind leaves its gpio_chip or its watchdog device";
	forget(b);
	EXPECT_EQ(b.drive_line(h, 0), res_enodev);
	EXPECT_EQ(b.read_line(h), res_enodev);
	EXPECT_EQ(b.set_direction(h, line_as::input), res_enodev);
	EXPECT_EQ(b.set_direction(h, line_as::output, 1), res_enodev);
	EXPECT_EQ(b.line_direction(0), res_enodev);
	EXPECT_EQ(b.wdt_keepalive(), res_enodev);
	EXPECT_EQ(b.wdt_write("k"), res_enodev);
	EXPECT_EQ(b.wdt_write("V"), res_enodev) << "nor a magic close";
	b.wdt_close();
	b.release_line(h);
	EXPECT_TRUE(b.take_pin_drives().empty());
	expect_no_reads(b, "after unbind");
	EXPECT_EQ(b.take_transfers(), 0u);
	EXPECT_TRUE(b.take_log().empty());

	b.bind();
	forget(b);	/* bind's own drives */
	EXPECT_TRUE(b.faces_present());
	EXPECT_EQ(b.wdt_mode(KELO_WDT_NOKICK), 0) << "the new binding's device does not own kicking";
	ASSERT_EQ(b.wdt_open(), 0);
	EXPECT_EQ(b.wdt_keepalive(), 0);
	EXPECT_EQ(b.take_kicks(), std::vector<int>{ 0 }) << "low first after a bind";
	EXPECT_EQ(b.wdt_write("V"), 0);
	b.wdt_close();
	b.take_pin_drives();	/* the keep-alives' kicks */
	h = b.request_line(0, line_as::output, 1);
	EXPECT_GE(h, 0) << "the new binding's chip";
	EXPECT_EQ(b.take_pin_drives(), (std::vector<std::pair<int, int>>{ { 20, 1 } }));
	if (h >= 0)
		b.release_line(h);
}

} // namespace face_cases

#endif /* KELO_FACE_CASES_H */
