// SPDX-License-Identifier: GPL-2.0
/*
 * kernel_log.h - the library's printk bytes shown as marked lines.
 *
 * printk calls do not line up with lines: "\nWM addr ..." begins a line and
 * leaves it open, "Find 0xf0 dev\n" continues and closes it. The printer
 * joins and splits them as the kernel log would, marks each line with
 * "[kernel] " and shows an open line when the command that wrote it is done.
 */
#ifndef SIM_KERNEL_LOG_H
#define SIM_KERNEL_LOG_H

#include <mutex>
#include <ostream>
#include <string>

class kernel_log_printer {
public:
	explicit kernel_log_printer(std::ostream &out) : out_(out) {}
	/* The bytes of one printk. */
	void write(const std::string &bytes);
	/* Shows the open line, if any. */
	void flush();
	void set_echo(bool on);

private:
	void end_line_locked();

	std::mutex lock_;	/* guards line_ and the printing */
	std::ostream &out_;
	std::string line_;	/* the open line */
	bool echo_ = true;
};

#endif /* SIM_KERNEL_LOG_H */
