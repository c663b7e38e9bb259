// SPDX-License-Identifier: GPL-2.0
/*
 * The simulator prompt's completion: what it offers for the next word, from
 * the pin table's capabilities, the session's boards and the commands'
 * words.
 */
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim_session.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// Builds a quiet two-board simulator session afresh for each test and asks it directly for
// completions. A test passes the words already typed to offers(), which hands them to the session,
// and checks the candidates that come back for the next word. ElementsAre fixes the whole list and
// its order, while Contains looks for a single word among others.
class sim_complete : public ::testing::Test {
protected:
	sim_complete()
	{
		opt_.boards = 2;
		opt_.quiet = true;
		session_ = std::make_unique<sim_session>(opt_, out_, err_);
	}
	std::vector<std::string> offers(const std::vector<std::string> &typed)
	{
		return session_->complete(typed);
	}

	sim_options opt_;
	std::ostringstream out_, err_;
	// Declared last so that it is destroyed first, while the options and streams it was built from
	// still exist.
	std::unique_ptr<sim_session> session_;
};

TEST_F(sim_complete, offers_the_pins_a_command_can_use_less_those_typed)
{
	EXPECT_THAT(offers({ "gpio", "get" }), ElementsAre("0", "1", "2", "3", "4", "5", "6", "7", "11"));
	// Typed pins drop out in whatever order they came: 0, 11 and 4 leave six of the nine.
	EXPECT_THAT(offers({ "gpio", "get", "0", "11", "4" }), ElementsAre("1", "2", "3", "5", "6", "7"));
	// A typed pin=level word counts by its pin alone, so 0=1 and 8=0 remove 0= and 8= from pins 0
	// to 10.
	EXPECT_THAT(offers({ "gpio", "set", "0=1", "8=0" }),
		    ElementsAre("1=", "2=", "3=", "4=", "5=", "6=", "7=", "9=", "10="));
	EXPECT_THAT(offers({ "-d", "1", "--json", "gpio", "set" }), Not(Contains("11=")));
}

TEST_F(sim_complete, offers_the_sessions_boards_and_expects_arguments)
{
	EXPECT_THAT(offers({ "board" }), ElementsAre("0", "1"));
	EXPECT_THAT(offers({ "unbind" }), ElementsAre("0", "1"));
	EXPECT_THAT(offers({ "-d" }), ElementsAre("0", "1"));
	EXPECT_THAT(offers({ "state", "-d" }), ElementsAre("0", "1"));
	// Three numbers although the session has two boards, so this is not the board list.
	EXPECT_THAT(offers({ "expect" }), ElementsAre("0", "1", "2"));
	EXPECT_THAT(offers({ "expect", "1" }), Contains("gpio"));
	EXPECT_THAT(offers({ "expect", "1" }), Contains("fault"));
	// After its number, expect completes the remaining words as a command of their own.
	EXPECT_THAT(offers({ "expect", "1", "gpio" }), ElementsAre("get", "set"));
	EXPECT_THAT(offers({ "expect", "1", "gpio", "get", "0" }), Not(Contains("8")));
	EXPECT_THAT(offers({ "fault", "noanswer" }), ElementsAre("mcu", "regs", "any"));
	EXPECT_THAT(offers({ "fault" }), Contains("late_reply"));
	EXPECT_THAT(offers({ "help" }), Contains("options"));
	EXPECT_THAT(offers({ "help" }), Contains("reg114"));
	EXPECT_THAT(offers({}), Contains("history"));
	EXPECT_THAT(offers({}), Contains("pins"));
	// ElementsAre() without arguments demands an empty list.
	EXPECT_THAT(offers({ "state" }), ElementsAre());
	EXPECT_THAT(offers({ "watchdog" }), ElementsAre("open", "write", "keepalive", "close", "disable", "enable", "timeout",
						"timeleft", "bootstatus"));
	EXPECT_THAT(offers({ "watchdog", "close" }), ElementsAre("V"));
	EXPECT_THAT(offers({ "-d", "1", "watchdog", "close" }), ElementsAre("V"));
	EXPECT_THAT(offers({ "watchdog", "open" }), ElementsAre());
	EXPECT_THAT(offers({}), Contains("watchdog"));
}

} // namespace
