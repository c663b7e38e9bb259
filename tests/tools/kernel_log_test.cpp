// SPDX-License-Identifier: GPL-2.0
/*
 * How the simulator shows printk bytes: "[kernel] " lines, joined and split
 * as the kernel log would, an open line shown when its command is done.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "kernel_log.h"

namespace {

// Feeds fragments of printk text to a kernel_log_printer and compares what reaches its output
// stream. Each table row gets a fresh printer and stream, writes its fragments in order and
// flushes before the comparison, so no open line carries over between rows. The other test takes
// one printer through write, flush and set_echo, on a stream that is never cleared.
struct log_row {
	const char *name;
	std::vector<const char *> printks;
	const char *shown;
};

const log_row log_tbl[] = {
	{ "a leading newline ends the open line, it adds no empty one",
	  { "\n", "version = 1\n", "\nWM addr 0x 0  ERR= -6", "\nWM addr 0x 2  ERR= -6" },
	  "[kernel] version = 1\n[kernel] WM addr 0x 0  ERR= -6\n[kernel] WM addr 0x 2  ERR= -6\n" },
	{ "a printk without a leading newline continues the open line",
	  { "\nWM addr 0xf0 ,ret= 1 ", "Find 0xf0 dev\n" },
	  "[kernel] WM addr 0xf0 ,ret= 1 Find 0xf0 dev\n" },
	{ "a level prefix begins a line of its own",
	  { "Build TAVO_LIB Jan  1 2024 00:00:00", "<6>kelo-z7 r10 tavo lib version 1.0.5 loaded\n" },
	  "[kernel] Build TAVO_LIB Jan  1 2024 00:00:00\n"
	  "[kernel] <6>kelo-z7 r10 tavo lib version 1.0.5 loaded\n" },
	{ "a message with its newline in the middle splits there",
	  { "KELO_WDT not support cmd 0x5 \nnext" },
	  "[kernel] KELO_WDT not support cmd 0x5 \n[kernel] next\n" },
};

TEST(kernel_log_printer, splits_printk_bytes_into_marked_lines)
{
	for (const log_row &r : log_tbl) {
		SCOPED_TRACE(r.name);
		std::ostringstream out;
		kernel_log_printer p(out);
		for (const char *b : r.printks)
			p.write(b);
		// The first row's last fragment has no newline after its text, so without this flush its
		// line would still be held back and the comparison would fail.
		p.flush();
		EXPECT_EQ(out.str(), r.shown);
	}
}

TEST(kernel_log_printer, keeps_the_open_line_until_flushed_and_shows_nothing_when_off)
{
	std::ostringstream out;
	kernel_log_printer p(out);
	p.write("\n PIO 8 not support input");
	EXPECT_EQ(out.str(), "");
	p.flush();
	EXPECT_EQ(out.str(), "[kernel]  PIO 8 not support input\n");

	p.set_echo(false);
	p.write("hidden\n");
	p.flush();
	// The stream still holds the earlier line, so an unchanged string shows that neither the write
	// nor the flush added anything.
	EXPECT_EQ(out.str(), "[kernel]  PIO 8 not support input\n");
}

} // namespace
