// SPDX-License-Identifier: GPL-2.0
/*
 * kernel_log.cpp - printk bytes into "[kernel] " lines.
 */
#include "kernel_log.h"

namespace {

/* A record that begins with a level, "<6>", begins a line of its own. */
bool starts_with_level(const std::string &b)
{
	return b.size() >= 3 && b[0] == '<' && b[1] >= '0' && b[1] <= '7' && b[2] == '>';
}

} // namespace

void kernel_log_printer::end_line_locked()
{
	/* A newline that ends nothing (a leading one) only starts a line. */
	if (!line_.empty() && echo_)
		out_ << "[kernel] " << line_ << "\n" << std::flush;
	line_.clear();
}

void kernel_log_printer::write(const std::string &bytes)
{
	std::lock_guard<std::mutex> g(lock_);
	if (starts_with_level(bytes))
		end_line_locked();
	for (char ch : bytes) {
		if (ch == '\n')
			end_line_locked();
		else
			line_ += ch;
	}
}

void kernel_log_printer::flush()
{
	std::lock_guard<std::mutex> g(lock_);
	end_line_locked();
}

void kernel_log_printer::set_echo(bool on)
{
	std::lock_guard<std::mutex> g(lock_);
	end_line_locked();
	echo_ = on;
}
