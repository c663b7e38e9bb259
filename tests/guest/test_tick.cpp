// SPDX-License-Identifier: GPL-2.0
/*
 * test_tick.cpp - bind, the keep-alive tick on the kernel's shared
 * workqueue, unbind (also while a tick is inside the host), rebind, and
 * two boards, seen in the set-pin history of kelo_simhost.
 */
#include "guest_fixture.h"

namespace {

// The line the tick drives. Pin commands can drive it too, so tests that count kicks mark the
// sequence number after any pin command of their own.
constexpr int kick_line = 7;

/* The tick's period is 1000 ms plus the workqueue's delay; TCG adds jitter. */
constexpr std::uint64_t period_min_us = 950000;
// Kept below two periods: a skipped kick leaves a gap of at least 1900000 us and fails, while a
// tick that is merely late passes.
constexpr std::uint64_t period_max_us = 1600000;

// Checks levels and spacing; with first = 0 the levels must run 0, 1, 0, 1. The first kick has no
// gap to check, since its delay depends on where in its period the tick was when kicking began. An
// empty list passes, so callers check the size themselves.
void expect_alternating_from(const std::vector<guest::pin_event> &kicks, int first)
{
	for (std::size_t i = 0; i < kicks.size(); i++) {
		SCOPED_TRACE("kick " + std::to_string(i));
		EXPECT_EQ(kicks[i].level, (first + int(i)) % 2);
		if (i) {
			std::uint64_t gap = kicks[i].time_us - kicks[i - 1].time_us;
			EXPECT_GE(gap, period_min_us);
			EXPECT_LE(gap, period_max_us);
		}
	}
}

/* Waits for the next set-pin call on the line from seq on; false after timeout. */
bool wait_for_kick(guest::board &b, std::uint64_t seq, unsigned int timeout_ms)
{
	// Polling every 20 ms returns soon after a kick, far sooner than the next one is due. Callers
	// rely on this to switch kicking off after exactly one kick. Only the sleeps count towards the
	// timeout, so the real wait can run longer.
	for (unsigned int waited = 0; waited < timeout_ms; waited += 20) {
		if (!b.line_since(kick_line, seq).empty())
			return true;
		guest::sleep_ms(20);
	}
	return false;
}

} // namespace

using tick_test = board_test;

TEST_F(tick_test, bind_drives_5_6_7_then_reads_the_controller)
{
	b.unbind();
	// Marked after the unbind, so the three events expected below are the bind's alone.
	std::uint64_t seq = b.pin_seq();
	guest::kmsg log;
	b.bind();

	auto events = b.pins_since(seq);
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[0].line, 5);
	EXPECT_EQ(events[0].level, 1);
	EXPECT_EQ(events[1].line, 6);
	EXPECT_EQ(events[1].level, 0);
	EXPECT_EQ(events[2].line, 7);
	EXPECT_EQ(events[2].level, 1);
	EXPECT_EQ(b.rec("wdt_flag"), 0);
	EXPECT_EQ(b.rec("wdt_tog"), 0);

	auto x = b.xfers();
	ASSERT_EQ(x.size(), 6u);
	EXPECT_LT(events[2].time_us, x[0].time_us) << "lines first, controller after";
	EXPECT_EQ(log.take_texts(), (std::vector<std::string>{ "", "version = 1", "reversion = 5",
							       "board_id = 7", "card_id = 3" }));
}

TEST_F(tick_test, kicking_toggles_line_7_once_a_second_starting_low)
{
	b.unbind();
	b.bind();
	std::uint64_t seq = b.pin_seq();
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	// At 1000 ms a period this holds 4 or 5 kicks, depending on where the tick stood; the lower
	// bound of 3 leaves room for late ticks.
	guest::sleep_ms(4500);
	ASSERT_EQ(b.wdt(KELO_WDT_NOKICK), 0);

	auto kicks = b.line_since(kick_line, seq);
	EXPECT_GE(kicks.size(), 3u);
	EXPECT_LE(kicks.size(), 5u);
	expect_alternating_from(kicks, 0);
	EXPECT_EQ(b.pins_since(seq).size(), kicks.size()) << "the tick drives line 7 only";

	/* Kicking off: the line keeps its level, the tick keeps running quietly. */
	std::uint64_t off = b.pin_seq();
	// Spans two full periods, so a tick that still kicked would show.
	guest::sleep_ms(2300);
	EXPECT_TRUE(b.pins_since(off).empty());
	ASSERT_FALSE(kicks.empty());
	EXPECT_EQ((b.levels() >> kick_line) & 1, std::uint32_t(kicks.back().level));
}

TEST_F(tick_test, no_kick_while_kicking_was_never_enabled)
{
	b.unbind();
	b.bind();
	std::uint64_t seq = b.pin_seq();
	guest::sleep_ms(2500);
	EXPECT_TRUE(b.pins_since(seq).empty());
}

TEST_F(tick_test, the_phase_survives_mode_changes_and_pin_commands)
{
	b.unbind();
	b.bind();
	std::uint64_t seq = b.pin_seq();
	ASSERT_EQ(b.wdt(KELO_WDT_ON), 0);
	ASSERT_TRUE(wait_for_kick(b, seq, 2500));
	ASSERT_EQ(b.wdt(KELO_WDT_OFF), 0);
	auto first = b.line_since(kick_line, seq);
	ASSERT_EQ(first.size(), 1u);
	EXPECT_EQ(first[0].level, 0);

	/* Mode 2 left the line low; a pin command drives it high meanwhile. */
	guest::sleep_ms(1300);
	EXPECT_EQ(b.line_since(kick_line, seq).size(), 1u);
	EXPECT_EQ(b.pin_set(10, 1), 0);
	std::uint64_t resumed = b.pin_seq();
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	ASSERT_TRUE(wait_for_kick(b, resumed, 2500));
	ASSERT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
	auto next = b.line_since(kick_line, resumed);
	ASSERT_EQ(next.size(), 1u);
	// The line is already high here. Inverting the line's level would give 0; the stored phase,
	// moved on by the single low kick, gives 1.
	EXPECT_EQ(next[0].level, 1) << "the alternation goes on from the phase word";
	EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
}

TEST_F(tick_test, unbind_stops_the_tick_and_rebind_starts_afresh)
{
	std::uint64_t seq = b.pin_seq();
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	ASSERT_TRUE(wait_for_kick(b, seq, 2500));
	b.unbind();
	// Marked once unbind has returned, so any later event must come from a tick that outlived it.
	// The same mark serves the rebind below, which must therefore show exactly its own three
	// drives.
	std::uint64_t after = b.pin_seq();

	std::uint32_t mode = KELO_WDT_KICK;
	EXPECT_EQ(b.ioctl(KELO_WDT, &mode), res_enodev) << "the host refuses commands for an unbound board";
	guest::sleep_ms(2500);
	EXPECT_TRUE(b.pins_since(after).empty()) << "a tick ran after unbind";

	guest::kmsg log;
	b.bind();
	auto events = b.pins_since(after);
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[2].line, 7);
	EXPECT_EQ(b.rec("wdt_flag"), 0);
	EXPECT_EQ(b.rec("wdt_tog"), 0);
	/*
	 * The controller's identity as bind logs it; a record of the kernel's
	 * own that lands meanwhile (one did, once, on 6.1 arm64) is not the
	 * library's.
	 */
	std::size_t identity_lines = 0;
	// A key counts only at the start of a line, so "reversion = 5" is not also counted for
	// "version = ".
	for (const std::string &t : log.take_texts())
		for (const char *key : { "version = ", "reversion = ", "board_id = ", "card_id = " })
			identity_lines += t.rfind(key, 0) == 0;
	EXPECT_EQ(identity_lines, 4u) << "the controller is read again";

	std::uint64_t rebound = b.pin_seq();
	guest::sleep_ms(1500);
	EXPECT_TRUE(b.pins_since(rebound).empty()) << "kicking is off after a bind";
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	ASSERT_TRUE(wait_for_kick(b, rebound, 2500));
	EXPECT_EQ(b.line_since(kick_line, rebound)[0].level, 0) << "the phase starts afresh";
}

TEST_F(tick_test, unbind_waits_for_a_tick_inside_the_host)
{
	// Holds each set-pin call long enough for the 5 ms polling below to catch the tick with most
	// of the 600 ms left, so that the unbind starts while the tick is still inside.
	b.set_setpin_delay_ms(600);
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	bool inside = false;
	for (int i = 0; i < 300 && !inside; i++) {
		inside = b.rec("in_setpin") == 1;
		if (!inside)
			guest::sleep_ms(5);
	}
	ASSERT_TRUE(inside) << "no tick was seen inside the set-pin operation";

	b.unbind();
	auto rec = b.record();
	std::uint64_t begin = std::stoull(rec["unbind_begin_us"]);
	std::uint64_t end = std::stoull(rec["unbind_end_us"]);
	// The required order is begin < exit <= end. With a tick entering at 1000 ms and leaving at
	// 1600 ms, an unbind begun at 1005 ms may not return before 1600 ms.
	std::uint64_t exit = std::stoull(rec["setpin_last_exit_us"]);
	EXPECT_EQ(rec["in_setpin"], "0");
	EXPECT_LT(begin, exit) << "unbind began while the tick was inside";
	EXPECT_LE(exit, end) << "unbind returned before the tick had ended";

	std::uint64_t after = b.pin_seq();
	guest::sleep_ms(2200);
	EXPECT_TRUE(b.pins_since(after).empty()) << "the tick re-armed itself past unbind";
}

TEST(two_boards, each_board_has_its_own_tick_words_and_controller)
{
	guest::board b0(0), b1(1);
	b0.reset();
	b1.reset();

	mcu_info_s info = {};
	ASSERT_EQ(b1.ioctl(KELO_MCU_INFO, &info), 0);
	EXPECT_EQ(info.board_id, 8);
	EXPECT_EQ(info.card_id, 4);
	// The same record is reused: it still holds board 1's 8 and 4, so 7 and 3 can only come from
	// this call.
	ASSERT_EQ(b0.ioctl(KELO_MCU_INFO, &info), 0);
	EXPECT_EQ(info.board_id, 7);
	EXPECT_EQ(info.card_id, 3);

	std::uint64_t s0 = b0.pin_seq(), s1 = b1.pin_seq();
	// The identity query above may have left transfers in board 1's history; cleared, any transfer
	// found below would come from board 0's mode change.
	b1.clear_xfers();
	ASSERT_EQ(b0.wdt(KELO_WDT_ON), 0);
	EXPECT_EQ(b1.rec("wdt_flag"), 0);
	EXPECT_EQ(b1.mcu()["wdt_on"], "0");
	EXPECT_TRUE(b1.xfers().empty());
	guest::sleep_ms(2600);
	EXPECT_GE(b0.line_since(kick_line, s0).size(), 2u);
	EXPECT_TRUE(b1.pins_since(s1).empty());

	std::uint64_t both0 = b0.pin_seq(), both1 = b1.pin_seq();
	ASSERT_EQ(b1.wdt(KELO_WDT_KICK), 0);
	guest::sleep_ms(3300);
	ASSERT_EQ(b0.wdt(KELO_WDT_OFF), 0);
	ASSERT_EQ(b1.wdt(KELO_WDT_NOKICK), 0);
	auto k0 = b0.line_since(kick_line, both0);
	auto k1 = b1.line_since(kick_line, both1);
	EXPECT_GE(k0.size(), 2u);
	EXPECT_GE(k1.size(), 2u);
	// Only board 1 has a known start: its phase is still 0, while board 0 has been kicking for
	// some time and may be at either level.
	expect_alternating_from(k1, 0);
	b0.reset();
	b1.reset();
}
