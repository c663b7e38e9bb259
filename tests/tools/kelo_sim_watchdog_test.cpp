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

const char *const open_line = "board=0 watchdog=sim:watchdog0 open=1 state=active timeout=2 nowayout=0 kicks=opener\n";
const char *const wdt_busy = "the board's watchdog device is active (open, or closed without 'V'): it has the "
			     "watchdog until a close after 'V' (EBUSY: Device or resource busy)\n";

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
			       "board=0 watchdog=sim:watchdog0 open=0 state=inactive timeout=2 nowayout=0 kicks=tick\n"
			       /* the V was a keep-alive too; then the board as the open found it: on */
			       "board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=0 "
			       "levels=0x00000020 reg114=0x00000000 mcu_wdt=on mcu_wdt_commands=2 resets=0\n"
			       "wdt_sent=on\n"
			       "board=0 watchdog=sim:watchdog0 open=0 state=inactive timeout=2 nowayout=0 kicks=tick\n" +
			       bind_kick + "t=1\\.[3-5][0-9]{2}s line7=0\nt=1\\.[3-5][0-9]{2}s line7=1\n"
			       "t=1\\.[3-5][0-9]{2}s line7=0\n"
			       "t=2\\.[0-2][0-9]{2}s line7=1\n";	/* the tick's next kick */
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
	EXPECT_THAT(p.err, Not(HasSubstr("expired"))) << show(p);
}

/*
 * A close without 'V' leaves the device active, as sysfs's state says: the
 * core pings once more at the close, and the board resets one timeout
 * later; the modes stay refused, with the reason.
 */
TEST(kelo_sim_watchdog, a_close_without_the_magic_character_leaves_the_device_active_and_the_board_to_reset)
{
	program_result p = quiet_sim("watchdog open; watchdog keepalive; watchdog close; watchdog; expect 1 wdt on;"
				     "sleep 2.5; state; history; watchdog",
				     { "--wdt-timeout", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	const std::string closed = "board=0 watchdog=sim:watchdog0 open=0 state=active timeout=2 nowayout=0 ";
	std::string expected = std::string(open_line) + open_line + closed + "kicks=nobody\n" + closed +
			       "kicks=nobody\nsim: exit status 1, as expected\n"
			       /* the controller came back from its reset with its watchdog off */
			       "board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=1 "
			       "levels=0x000000a0 reg114=0x00000000 mcu_wdt=off mcu_wdt_commands=1 resets=1\n" +
			       bind_kick + "t=0\\.[0-2][0-9]{2}s line7=0\n"
			       "t=0\\.[0-2][0-9]{2}s line7=1\n"	/* the close's ping */
			       "t=2\\.[0-2][0-9]{2}s reset: the controller's watchdog expired\n" +
			       closed + "kicks=nobody\n";
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
	EXPECT_THAT(p.err, AllOf(HasSubstr("sim: board 0: [watchdog core] sim:watchdog0: watchdog did not stop!\n"),
				 HasSubstr("sim: board 0: sim:watchdog0 closed without 'V': it stays active; nobody "
					   "kicks line 7 now; 2 s after the last keep-alive, the controller resets "
					   "the board\n"),
				 HasSubstr(std::string("kelo: sim:kelo0: wdt on: ") + wdt_busy),
				 HasSubstr("sim: board 0: line 7 still for 2000 ms with the controller's "
					   "watchdog on: it expired at t=2.")))
		<< show(p);
}

/* An expiry while the simulator was idle comes before the next command's result. */
TEST(kelo_sim_watchdog, an_expiry_while_idle_is_in_the_next_commands_result)
{
	struct idle {
		const char *before;
		const char *after;
		const char *want;
	};
	const idle cases[] = {
		{ "watchdog open", "state --json", "\"resets\":1}}\n" },
		{ "wdt on; wdt nokick", "state", "resets=1\n" },
		{ "wdt on; wdt nokick", "history", "reset: the controller's watchdog expired\n" },
	};
	for (const idle &c : cases) {
		SCOPED_TRACE(c.before);
		/* the pause is outside any command: stdin stays silent for it */
		program_result p = run_program({ "/bin/sh", "-c",
						 std::string("(echo '") + c.before + "'; sleep 2.4; echo '" + c.after +
							 "') | " + KELO_SIM_BIN + " -q -w 2 -f -" });
		EXPECT_EQ(p.status, 0) << show(p);
		EXPECT_THAT(p.out, testing::EndsWith(c.want)) << show(p);
	}
}

/* SETTIMEOUT: the core kicks the controller itself until the user's timeout is one controller timeout away. */
TEST(kelo_sim_watchdog, a_longer_timeout_is_kept_by_the_cores_own_pings)
{
	program_result p = quiet_sim("watchdog open; watchdog timeout 4; watchdog timeout; watchdog close; watchdog;"
				     "sleep 1.5; state; sleep 3; history; watchdog",
				     { "--wdt-timeout", "2" });
	EXPECT_EQ(p.status, 0) << show(p);
	const std::string closed = "board=0 watchdog=sim:watchdog0 open=0 state=active timeout=4 nowayout=0 ";
	std::string expected = std::string(open_line) +
			       "board=0 watchdog=sim:watchdog0 timeout=4\nboard=0 watchdog=sim:watchdog0 timeout=4\n" +
			       closed + "kicks=core\n" + closed + "kicks=core\n"
			       /* at 1.5 s the controller lives on: the core pinged at 1 s */
			       "board=0 bound=1 tick=running wdt_flag=1 line5=1 line6=0 line7=0 "
			       "levels=0x00000020 reg114=0x00000000 mcu_wdt=on mcu_wdt_commands=1 resets=0\n" +
			       bind_kick +
			       "t=0\\.[0-2][0-9]{2}s line7=0\n"	/* SETTIMEOUT's ping */
			       "t=0\\.[0-2][0-9]{2}s line7=1\n"	/* the close's */
			       "t=1\\.[0-2][0-9]{2}s line7=0\n"	/* the core's: every half of 2 s */
			       "t=2\\.[0-2][0-9]{2}s line7=1\n"	/* its last: 4 s - 2 s after the close */
			       "t=4\\.[0-2][0-9]{2}s reset: the controller's watchdog expired\n" +
			       closed + "kicks=nobody\n";
	EXPECT_THAT(p.out, MatchesRegex(expected)) << show(p);
}

TEST(kelo_sim_watchdog, what_a_watchdog_user_does_the_device_answers_as_the_watchdog_core)
{
	struct op {
		const char *script;
		const char *last_out;	/* the end of stdout */
		const char *err;	/* in stderr; "" for nothing */
	};
	const std::string active = "board=0 watchdog=sim:watchdog0 open=1 state=active timeout=5 nowayout=0 kicks=opener\n";
	/* a stop is mode 2's effect: nobody kicks */
	const std::string off = "board=0 watchdog=sim:watchdog0 open=1 state=inactive timeout=5 nowayout=0 kicks=nobody\n";
	const std::string closed_off =
		"board=0 watchdog=sim:watchdog0 open=0 state=inactive timeout=5 nowayout=0 kicks=nobody\n";
	const char *const ended_open = "(the session ended with it open";
	const op ops[] = {
		/* a V written earlier arms the close; a later write without one disarms it */
		{ "watchdog open; watchdog write V; watchdog close", closed_off.c_str(), "" },
		{ "watchdog open; watchdog write xVx; watchdog keepalive; watchdog close", closed_off.c_str(), "" },
		{ "watchdog open; watchdog write V; watchdog write x; watchdog close", "open=0 state=active timeout=5 nowayout=0 kicks=nobody\n",
		  "closed without 'V'" },
		/* systemd's disarm: the device stops, the file stays open, the modes work again */
		{ "watchdog open; watchdog disable", off.c_str(), "" },
		{ "watchdog open; watchdog disable; wdt kick; watchdog close",
		  "board=0 watchdog=sim:watchdog0 open=0 state=inactive timeout=5 nowayout=0 kicks=tick\n", "" },
		{ "watchdog open; watchdog disable; watchdog enable", active.c_str(), ended_open },
		{ "watchdog open; watchdog timeout", "board=0 watchdog=sim:watchdog0 timeout=5\n", ended_open },
		{ "watchdog open; watchdog bootstatus", "board=0 watchdog=sim:watchdog0 bootstatus=0\n", ended_open },
		{ "watchdog open; watchdog close V; watchdog", closed_off.c_str(), "" },
	};
	for (const op &o : ops) {
		SCOPED_TRACE(o.script);
		program_result p = quiet_sim(o.script);
		EXPECT_EQ(p.status, 0) << show(p);
		EXPECT_THAT(p.out, testing::EndsWith(o.last_out)) << show(p);
		if (*o.err)
			EXPECT_THAT(p.err, HasSubstr(o.err)) << show(p);
		else
			EXPECT_THAT(p.err, Not(HasSubstr("did not stop"))) << show(p);
	}
	/* nowayout: no stop, by close or by disarm */
	program_result n = quiet_sim("watchdog open; expect 1 watchdog disable; watchdog close V; watchdog", { "--nowayout" });
	EXPECT_EQ(n.status, 0) << show(n);
	EXPECT_THAT(n.out, testing::EndsWith("open=0 state=active timeout=5 nowayout=1 kicks=nobody\n")) << show(n);
	EXPECT_THAT(n.err, AllOf(HasSubstr("kelo: sim:watchdog0: watchdog disable: nowayout: a started device cannot "
					   "be stopped (EBUSY: Device or resource busy)\n"),
				 HasSubstr("[watchdog core] sim:watchdog0: nowayout prevents watchdog being stopped!\n"),
				 HasSubstr("watchdog did not stop!\n")))
		<< show(n);
}

/* The end of a session with the file open is a close without 'V', as a process's exit. */
TEST(kelo_sim_watchdog, a_session_that_ends_with_the_device_open_closes_it_without_the_magic_character)
{
	for (const char *script : { "watchdog open", "watchdog open; quit" }) {
		SCOPED_TRACE(script);
		program_result p = quiet_sim(script);
		EXPECT_EQ(p.status, 0) << show(p);
		EXPECT_THAT(p.err, AllOf(HasSubstr("watchdog did not stop!\n"),
					 HasSubstr("sim:watchdog0 closed without 'V' (the session ended with it open, "
						   "as a process's exit closes it)")))
			<< show(p);
	}
	program_result q = quiet_sim("watchdog open; watchdog close V; quit");
	EXPECT_THAT(q.err, Not(HasSubstr("closed without"))) << show(q);
}

/* Each script's last command is the one refused; the board must not have moved. */
TEST(kelo_sim_watchdog, refusals_name_their_cause_and_leave_the_board_alone)
{
	struct refusal {
		const char *script;
		int status;
		std::string err;
	};
	const refusal cases[] = {
		{ "watchdog open; watchdog open", 1,
		  "kelo: sim:watchdog0: watchdog open: already open, one opener at a time (EBUSY: Device or resource busy)\n" },
		{ "watchdog keepalive", 1, "kelo: sim:watchdog0: watchdog keepalive: not open (EBADF: Bad file descriptor)\n" },
		{ "watchdog close V", 1, "kelo: sim:watchdog0: watchdog close V: not open (EBADF: Bad file descriptor)\n" },
		{ "watchdog timeout", 1, "kelo: sim:watchdog0: watchdog timeout: not open (EBADF: Bad file descriptor)\n" },
		{ "unbind; watchdog open", 1,
		  "kelo: sim:watchdog0: watchdog open: no such device: board 0 is not bound (ENOENT: No such file or directory)\n" },
		/* an unbound board shows no device */
		{ "unbind; watchdog", 1,
		  "kelo: sim:watchdog0: watchdog: no such device: board 0 is not bound (ENOENT: No such file or directory)\n" },
		/* a file of the old registration reaches neither the old board nor the new */
		{ "watchdog open; unbind; bind; watchdog keepalive", 1,
		  "kelo: sim:watchdog0: watchdog keepalive: the device is gone (board unbound) (ENODEV: No such device)\n" },
		{ "watchdog open; unbind; bind; watchdog close V", 1,
		  "kelo: sim:watchdog0: watchdog close V: the device is gone (board unbound) (ENODEV: No such device)\n" },
		{ "watchdog open; watchdog timeout 0", 1,
		  "kelo: sim:watchdog0: watchdog timeout 0: timeout 0 s out of range 5-3600 (EINVAL: Invalid argument)\n" },
		/* no user timeout is shorter than the controller's own */
		{ "watchdog open; watchdog timeout 4", 1,
		  "kelo: sim:watchdog0: watchdog timeout 4: timeout 4 s out of range 5-3600 (EINVAL: Invalid argument)\n" },
		{ "watchdog open; watchdog timeout 3601", 1,
		  "kelo: sim:watchdog0: watchdog timeout 3601: timeout 3601 s out of range 5-3600 (EINVAL: Invalid argument)\n" },
		{ "watchdog open; watchdog timeleft", 1,
		  "kelo: sim:watchdog0: watchdog timeleft: the board's controller does not tell the time left "
		  "(EOPNOTSUPP: Operation not supported)\n" },
		{ "watchdog open; wdt on", 1, std::string("kelo: sim:kelo0: wdt on: ") + wdt_busy },
		{ "watchdog open; wdt off", 1, std::string("kelo: sim:kelo0: wdt off: ") + wdt_busy },
		{ "watchdog open; wdt nokick", 1, std::string("kelo: sim:kelo0: wdt nokick: ") + wdt_busy },
		{ "watchdog stop", 2, "kelo: watchdog: open, write TEXT, keepalive, close [V], disable, enable, timeout "
				      "[SECONDS], timeleft or bootstatus expected, not 'stop'\n" },
		{ "watchdog open; watchdog close X", 2, "kelo: watchdog: unexpected 'X'\n" },
		{ "watchdog open; watchdog timeout x", 2, "kelo: watchdog: timeout: SECONDS expected, not 'x'\n" },
		{ "watchdog open; watchdog write", 2, "kelo: watchdog: write: TEXT expected\n" },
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
				 testing::EndsWith("open=1 state=active timeout=5 nowayout=0 kicks=opener\n")))
		<< show(p);
	/* after a magic close the modes work again, and a new open after a rebind does */
	program_result q = quiet_sim("watchdog open; watchdog close V; wdt on; watchdog open; unbind; bind;"
				     "watchdog; watchdog open");
	EXPECT_EQ(q.status, 0) << show(q);
	/* the rebound board's device is a new one: not open, not started */
	EXPECT_THAT(q.out, HasSubstr("open=0 state=inactive timeout=5 nowayout=0 kicks=nobody\n")) << show(q);
}

TEST(kelo_sim_watchdog, info_names_the_boards_gpiochip_and_watchdog_and_its_state_while_it_is_bound)
{
	program_result p = quiet_sim("info; -d 1 info; unbind 1; -d 1 info; watchdog open; watchdog close; info; --json info",
				     { "--boards", "2" });
	EXPECT_EQ(p.status, 1) << show(p);
	const std::string id = "version=1 reversion=5 board_id=7 card_id=3 ";
	const std::string closed = "board=0 watchdog=sim:watchdog0 open=0 state=active timeout=5 nowayout=0 kicks=nobody\n";
	EXPECT_EQ(p.out, id + "gpiochip=sim:gpiochip0 watchdog=sim:watchdog0 watchdog_state=inactive "
			      "watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0\n" +
				 id + "gpiochip=sim:gpiochip1 watchdog=sim:watchdog1 watchdog_state=inactive "
				      "watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0\n"
				      "sim: board 1 unbound (tick stopped)\n"
				      "board=0 watchdog=sim:watchdog0 open=1 state=active timeout=5 nowayout=0 kicks=opener\n" +
				 closed + id + "gpiochip=sim:gpiochip0 watchdog=sim:watchdog0 watchdog_state=active "
					       "watchdog_timeout=5 watchdog_nowayout=0 watchdog_bootstatus=0\n"
			 "{\"device\":\"sim:kelo0\",\"command\":\"info\",\"result\":{\"version\":1,\"reversion\":5,"
			 "\"board_id\":7,\"card_id\":3,\"gpiochip\":\"sim:gpiochip0\",\"watchdog\":\"sim:watchdog0\","
			 "\"watchdog_state\":\"active\",\"watchdog_timeout\":5,\"watchdog_nowayout\":false,"
			 "\"watchdog_bootstatus\":0}}\n")
		<< show(p);
}

/* The kick-line warning names who kicks: the tick, or the watchdog device's opener. */
TEST(kelo_sim_watchdog, the_kick_line_warning_names_who_kicks)
{
	program_result t = quiet_sim("wdt on; gpio set 10=0");
	EXPECT_THAT(t.err, HasSubstr("kicking is on: the tick drives it too")) << show(t);
	program_result d = quiet_sim("watchdog open; gpio set 10=0");
	EXPECT_THAT(d.err, AllOf(HasSubstr("kelo: sim:kelo0: gpio set 10=0: warning: pin 10 is the watchdog kick "
					   "line and the watchdog device kicks it"),
				 Not(HasSubstr("the tick"))))
		<< show(d);
}

} // namespace
