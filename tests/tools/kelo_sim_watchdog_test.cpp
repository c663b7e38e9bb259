// SPDX-License-Identifier: GPL-2.0
/*
 * The simulator's watchdog device, end to end: the hand-over of kicking
 * from the tick to the opener and back, line 7's timeline, the controller's
 * frames and the board's reset, the refusals; and info naming the board's
 * gpiochip and watchdog device.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

const char *const open_line = "board=0 watchdog=sim:watchdog0 open=1 kicks=opener\n";

/* Real time: while open the tick leaves line 7 alone; a magic close gives it back. */
TEST(kelo_sim_watchdog, the_opener_kicks_until_a_magic_close_gives_kicking_back_to_the_tick)
{
	program_result p = quiet_sim("wdt on; watchdog open; sleep 1.3; history; watchdog keepalive;"
				     "watchdog keepalive; history; state; watchdog close V; state; wdt on;"
				     "watchdog; sleep 1.2; history",
				     { "--wdt-timeout", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	std::string expected = std::string("wdt_sent=on\n") + open_line +
			       /* the tick's edge at 1 s is gone: kicking is the opener's */
			       bind_kick + open_line + open_line +
			       bind_kick + "t=1\\.[3-5][0-9]{2}s line7=0\nt=1\\.[3-5][0-9]{2}s line7=1\n"
			       /* opening told the controller "on" after the mode's own frame */
			       "board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=1 "
			       "levels=0x000000a0 reg114=0x00000000 mcu_wdt=on mcu_wdt_commands=2 resets=0\n"
			       "board=0 watchdog=sim:watchdog0 open=0 kicks=tick\n"
			       /* the V was a keep-alive too; then the board as the open found it: on */
			       "board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=0 "
			       "levels=0x00000020 reg114=0x00000000 mcu_wdt=on mcu_wdt_commands=2 resets=0\n"
			       "wdt_sent=on\n"
			       "board=0 watchdog=sim:watchdog0 open=0 kicks=tick\n" +
			       bind_kick + "t=1\\.[3-5][0-9]{2}s line7=0\nt=1\\.[3-5][0-9]{2}s line7=1\n"
			       "t=1\\.[3-5][0-9]{2}s line7=0\n"
			       "t=2\\.[0-2][0-9]{2}s line7=1\n";	/* the tick's next kick */
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
	EXPECT_THAT(p.err, Not(HasSubstr("expired"))) << show(p);
}

TEST(kelo_sim_watchdog, a_close_without_the_magic_character_leaves_the_board_to_reset)
{
	program_result p = quiet_sim("watchdog open; watchdog keepalive; watchdog close; sleep 2.5; state;"
				     "history; watchdog",
				     { "--wdt-timeout", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	std::string expected = std::string(open_line) + open_line +
			       "board=0 watchdog=sim:watchdog0 open=0 kicks=nobody\n"
			       /* the controller came back from its reset with its watchdog off */
			       "board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=0 "
			       "levels=0x00000020 reg114=0x00000000 mcu_wdt=off mcu_wdt_commands=1 resets=1\n" +
			       bind_kick + "t=0\\.[0-2][0-9]{2}s line7=0\n"
			       "t=2\\.[0-2][0-9]{2}s reset: the controller's watchdog expired\n"
			       "board=0 watchdog=sim:watchdog0 open=0 kicks=nobody\n";
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
	EXPECT_THAT(p.err, AllOf(HasSubstr("sim: board 0: sim:watchdog0 closed without 'V': nobody kicks line 7 "
					   "now; the controller resets the board after 2000 ms\n"),
				 HasSubstr("sim: board 0: line 7 still for 2000 ms with the controller's "
					   "watchdog on: it expired at t=2.")))
		<< show(p);
}

/* Each script's last command is the one refused; the board must not have moved. */
TEST(kelo_sim_watchdog, refusals_name_their_cause_and_leave_the_board_alone)
{
	struct refusal {
		const char *script;
		int status;
		const char *err;
	};
	const refusal cases[] = {
		{ "watchdog open; watchdog open", 1,
		  "kelo: watchdog: sim:watchdog0: already open (one opener at a time)\n" },
		{ "watchdog keepalive", 1, "kelo: watchdog: sim:watchdog0: not open\n" },
		{ "watchdog close V", 1, "kelo: watchdog: sim:watchdog0: not open\n" },
		{ "unbind; watchdog open", 1,
		  "kelo: watchdog: sim:watchdog0: no such device (board 0 is not bound)\n" },
		/* a file of the old registration reaches neither the old board nor the new */
		{ "watchdog open; unbind; bind; watchdog keepalive", 1,
		  "kelo: watchdog: sim:watchdog0: the device is gone (board unbound)\n" },
		{ "watchdog open; unbind; bind; watchdog close V", 1,
		  "kelo: watchdog: sim:watchdog0: the device is gone (board unbound)\n" },
		{ "watchdog open; wdt on", 1, "kelo: sim:kelo0: wdt on: EBUSY: Device or resource busy\n" },
		{ "watchdog open; wdt off", 1, "kelo: sim:kelo0: wdt off: EBUSY: Device or resource busy\n" },
		{ "watchdog open; wdt nokick", 1, "kelo: sim:kelo0: wdt nokick: EBUSY: Device or resource busy\n" },
		{ "watchdog stop", 2, "kelo: watchdog: open, keepalive or close [V] expected, not 'stop'\n" },
		{ "watchdog close X", 2, "kelo: watchdog: unexpected 'X'\n" },
	};
	for (const refusal &c : cases) {
		SCOPED_TRACE(c.script);
		program_result r = quiet_sim(std::string(c.script) + "; history");
		EXPECT_EQ(r.status, c.status) << show(r);
		EXPECT_THAT(r.err, HasSubstr(c.err)) << show(r);
		/* line 7 as its bind left it: no kick reached the board */
		EXPECT_THAT(r.out, AllOf(testing::ContainsRegex(std::string(bind_kick) + "$"),
					 Not(HasSubstr("line7=0"))))
			<< show(r);
	}
	/* the refused mode changed nothing: the opener still kicks, the controller heard one "on" */
	program_result p = quiet_sim("watchdog open; expect 1 wdt off; state; watchdog");
	EXPECT_THAT(p.out, AllOf(HasSubstr("wdt_flag=1"), HasSubstr("mcu_wdt=on mcu_wdt_commands=1 "),
				 testing::EndsWith(open_line)))
		<< show(p);
	/* after a magic close the modes work again, and a new open after a rebind does */
	program_result q = quiet_sim("watchdog open; watchdog close V; wdt on; watchdog open; unbind; bind;"
				     "watchdog open");
	EXPECT_EQ(q.status, 0) << show(q);
}

TEST(kelo_sim_watchdog, info_names_the_boards_gpiochip_and_watchdog_while_it_is_bound)
{
	program_result p = quiet_sim("info; -d 1 info; unbind 1; -d 1 info; --json info", { "--boards", "2" });
	EXPECT_EQ(p.status, 1) << show(p);
	EXPECT_EQ(p.out, "version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip0 watchdog=sim:watchdog0\n"
			 "version=1 reversion=5 board_id=7 card_id=3 gpiochip=sim:gpiochip1 watchdog=sim:watchdog1\n"
			 "sim: board 1 unbound (tick stopped)\n"
			 "{\"device\":\"sim:kelo0\",\"command\":\"info\",\"result\":{\"version\":1,\"reversion\":5,"
			 "\"board_id\":7,\"card_id\":3,\"gpiochip\":\"sim:gpiochip0\",\"watchdog\":\"sim:watchdog0\"}}\n")
		<< show(p);
}

} // namespace
