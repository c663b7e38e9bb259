// SPDX-License-Identifier: GPL-2.0
/*
 * sim_board_cmds.cpp - what the simulator shows of a board and does to it:
 * the set-pin timeline, the board's state and injected bus faults.
 */
#include <cstdio>
#include <cstdlib>

#include "sim_session.h"

namespace {

constexpr int kick_line = 7;	/* the watchdog kick line */

struct fault_row {
	const char *name;
	board::fault_kind kind;
	const char *param;	/* what the number after ADDR means; nullptr: none */
	const char *key;	/* its name in the output */
};

constexpr fault_row fault_tbl[] = {
	{ "noanswer", board::fault_no_answer, nullptr, nullptr },
	{ "short", board::fault_short_reply, "BYTES", "bytes" },
	{ "result", board::fault_result, "VALUE", "value" },
};

bool parse_int(const std::string &s, long lo, long hi, long *v)
{
	char *end = nullptr;
	long n = std::strtol(s.c_str(), &end, 0);
	if (s.empty() || *end || n < lo || n > hi)
		return false;
	*v = n;
	return true;
}

std::string hex(unsigned v, int digits)
{
	char buf[16];
	std::snprintf(buf, sizeof(buf), "0x%0*x", digits, v);
	return buf;
}

} // namespace

int sim_session::do_history(const std::vector<std::string> &args)
{
	long line = kick_line;
	bool all = false;
	if (args.size() > 1)
		return usage("history", "one LINE (0-31) or 'all' expected");
	if (args.size() == 1) {
		if (args[0] == "all")
			all = true;
		else if (!parse_int(args[0], 0, 31, &line))
			return usage("history", "LINE 0-31 or 'all' expected");
	}
	int b = current_;
	std::uint64_t since = bind_us_[std::size_t(b)];
	int shown = 0;
	for (const board::pin_event &e : host_->pin_history(b)) {
		if (e.time_us < since || (!all && e.line != line))
			continue;
		char row[64];
		std::snprintf(row, sizeof(row), "t=%.3fs line%d=%d\n",
			      double(e.time_us - since) / 1e6, e.line, e.level);
		out_ << row;
		shown++;
	}
	if (!shown)
		out_ << "no set-pin calls" << (all ? "" : " on line " + std::to_string(line))
		     << " since the bind of board " << b << "\n";
	return exit_ok;
}

int sim_session::do_state(const std::vector<std::string> &args)
{
	if (!args.empty())
		return usage("state", "no arguments expected");
	int b = current_;
	kelo_u32 lv = host_->levels(b);
	board::mcu_model m = host_->mcu(b);
	const cx25821_dev *dev = host_->dev(b);
	out_ << "board=" << b << " bound=" << (host_->bound(b) ? 1 : 0)
	     << " wdt_flag=" << dev->wdt_flag << " line5=" << (lv >> 5 & 1)
	     << " line6=" << (lv >> 6 & 1) << " line7=" << (lv >> 7 & 1)
	     << " levels=" << hex(lv, 8) << " reg114=" << hex(host_->reg(b, 0x114), 8)
	     << " mcu_wdt=" << (m.wdt_on ? "on" : "off") << " mcu_wdt_commands=" << m.wdt_commands
	     << "\n";
	return exit_ok;
}

int sim_session::do_fault(const std::vector<std::string> &args)
{
	int b = current_;
	if (args.size() == 1 && args[0] == "clear") {
		host_->clear_faults(b);
		out_ << "fault=clear board=" << b << "\n";
		return exit_ok;
	}
	if (!args.empty() && args[0] == "late") {
		long ms;
		if (args.size() != 2 || !parse_int(args[1], 0, 60000, &ms))
			return usage("fault late", "MS (0-60000) expected");
		host_->add_fault(b, { board::fault_late_reply, board::mcu_addr7, int(ms * 1000), 0 });
		out_ << "fault=late reply_ms=" << ms << " board=" << b << "\n";
		return exit_ok;
	}
	for (const fault_row &r : fault_tbl) {
		if (args.empty() || args[0] != r.name)
			continue;
		std::size_t want = r.param ? 3 : 2;
		std::string form = std::string("fault ") + r.name + " ADDR" +
				   (r.param ? std::string(" ") + r.param : "") + " [SKIP]";
		if (args.size() != want && args.size() != want + 1)
			return usage("fault", form + " expected");

		long addr;
		if (args[1] == "mcu")
			addr = board::mcu_addr7;
		else if (args[1] == "regs")
			addr = host_->bus(b)->i2c_client.addr;
		else if (args[1] == "any")
			addr = board::any_addr;
		else if (!parse_int(args[1], 0, 0x7F, &addr))
			return usage("fault", "ADDR: a 7-bit address 0-0x7f, mcu, regs or any");
		long param = 0, skip = 0;
		if (r.param && !parse_int(args[2], -1000000, 1000000, &param))
			return usage("fault", std::string(r.param) + ": a number expected");
		if (args.size() == want + 1 && !parse_int(args[want], 0, 1000000, &skip))
			return usage("fault", "SKIP: a count of transfers expected");

		if (!host_->add_fault(b, { r.kind, kelo_u16(addr), int(param), int(skip) })) {
			err_ << "kelo-sim: fault: board " << b << " holds the most faults it can\n";
			return exit_failed;
		}
		out_ << "fault=" << r.name << " addr="
		     << (addr == board::any_addr ? std::string("any") : hex(unsigned(addr), 2));
		if (r.param)
			out_ << " " << r.key << "=" << param;
		out_ << " skip=" << skip << " board=" << b << "\n";
		return exit_ok;
	}
	return usage("fault", "noanswer, short, result, late or clear expected");
}
