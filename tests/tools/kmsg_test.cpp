// SPDX-License-Identifier: GPL-2.0
/*
 * The scan's answers as kelo finds them on a real system: records of
 * /dev/kmsg, their messages, and the "Find" lines among them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_source.h"
#include "scan_grid.h"

using ::testing::ElementsAre;

namespace {

TEST(kmsg_record_text, keeps_the_message_and_drops_header_and_dictionary)
{
	struct row {
		const char *record;
		const char *text;
	};
	const row rows[] = {
		{ "4,1203,8842194,-;Find 0xf0 dev\n", "Find 0xf0 dev" },
		{ "4,1204,8842200,c;\\x0aWM addr 0xf2  ERR= -6\n", "\\x0aWM addr 0xf2  ERR= -6" },
		{ "6,77,100,-;cx25821 0000:01:00.0: up; running\n SUBSYSTEM=pci\n DEVICE=+pci:0000:01:00.0\n",
		  "cx25821 0000:01:00.0: up; running" },
		{ "no header at all\n", "" },
	};
	for (const row &r : rows)
		EXPECT_EQ(kmsg_record_text(r.record), r.text) << r.record;
}

TEST(scan_found_in_log, takes_the_7_bit_form_of_each_found_address_and_nothing_else)
{
	std::string log = "WM addr 0x88 ,ret= 1\nFind 0x88 dev\n"
			  "Find 0xf0 dev\n"
			  "Find 0x1ff dev\n"		/* no 8-bit address */
			  "Find 0xzz dev\n"
			  "Find 0x10 devices\n"		/* not the library's line */
			  "WM addr 0x 2  ERR= -6\n";
	EXPECT_THAT(scan_found_in_log(log), ElementsAre(0x44u, 0x78u));
}

} // namespace
