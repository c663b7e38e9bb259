// SPDX-License-Identifier: GPL-2.0
/*
 * sim_board_cmds.cpp - what the simulator shows of a board and does to it:
 * the set-pin timeline and its waveform, the board's state, injected bus
 * faults, and the board controller's watchdog.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "json.h"
#include "numbers.hpp"
#include "sim_session.h"

namespace {

// The one line watch_controllers reads for kicks, and the line history shows when no LINE is
// given.
constexpr unsigned kick_line = 7;	/* the watchdog kick line */
constexpr unsigned max_line = 31;
constexpr unsigned max_skip = 1000000;	/* transfers a fault lets pass first */
constexpr unsigned wave_columns = 100;	/* widest waveform, in columns */
constexpr std::uint64_t wave_step_us = 100000;	/* narrowest column: 100 ms */

// The "*" in the format takes digits as the least width, padded with zeros: hex(5, 2) gives "0x05"
// and hex(5, 8) gives "0x00000005". A longer number is not cut, and ten characters for 32 bits fit
// buf.
std::string hex(unsigned v, int digits)
{
	char buf[16];
	std::snprintf(buf, sizeof(buf), "0x%0*x", digits, v);
	return buf;
}

/* A fault's parameter, such as a transfer's return value: a raw number or its negative. */
bool parse_signed(const std::string &s, int *v)
{
	// The sign is cut off first and the rest parsed as unsigned, with 0x7FFFFFFF as its limit so
	// that both n and -n fit an int. "-5" parses "5" and stores -5; on failure *v keeps what it
	// had.
	bool neg = !s.empty() && s[0] == '-';
	unsigned n;
	if (!kelo::parse_raw(neg ? s.substr(1) : s, &n, 0x7FFFFFFF))
		return false;
	*v = neg ? -int(n) : int(n);
	return true;
}

std::string fault_plain(const board::fault &f)
{
	// A kind without a row gives a null r, printed as "unknown" and without a parameter. For
	// no_answer at 0x50 with two transfers let pass, the text is "fault=no_answer addr=0x50
	// skip=2".
	const board::fault_kind_row *r = board::fault_kind_info(f.kind);
	std::string s = std::string("fault=") + (r ? r->name : "unknown") + " addr=" +
			(f.addr == board::any_addr ? std::string("any") : hex(f.addr, 2));
	if (r && r->param)
		s += std::string(" ") + r->param + "=" + std::to_string(f.param);
	return s + " skip=" + std::to_string(f.skip);
}

std::string fault_json(const board::fault &f)
{
	const board::fault_kind_row *r = board::fault_kind_info(f.kind);
	json_obj o;
	// The same fields as fault_plain, but addr is a number here, 80 for 0x50, or the string "any";
	// a reader of the JSON has to take both types.
	o.str("fault", r ? r->name : "unknown");
	if (f.addr == board::any_addr)
		o.str("addr", "any");
	else
		o.num("addr", f.addr);
	if (r && r->param)
		o.num(r->param, f.param);
	return o.num("skip", f.skip).text();
}

/* "fault no_answer ADDR [SKIP]", from the board model's row. */
std::string fault_form(const board::fault_kind_row &r)
{
	std::string form = std::string("fault ") + r.name + " ADDR";
	if (r.param) {
		std::string param = r.param;
		// toupper is undefined for a negative char, hence the cast to unsigned char before the
		// call.
		for (char &ch : param)
			ch = char(std::toupper(static_cast<unsigned char>(ch)));
		form += " " + param;
	}
	return form + " [SKIP]";
}

/*
 * Line levels as a waveform: one column per step from the bind to now,
 * "‾" high, "_" low, "|" where the level changed within the column, "R"
 * where the controller's watchdog reset the board.
 */
std::string waveform(const std::vector<board::pin_event> &events,
		     const std::vector<std::uint64_t> &resets, unsigned line, std::uint64_t since,
		     std::uint64_t now)
{
	// The difference is unsigned, so a bind later than now would wrap to a huge span; it counts as
	// 0 and gives a single column.
	std::uint64_t span = now > since ? now - since : 0;
	std::uint64_t step = wave_step_us;
	// The step doubles until the index of the last column is below wave_columns, so there are at
	// most 100 columns. After 25 s, 250 steps of 100 ms are too many, as are 125 of 200 ms; 400 ms
	// gives index 62, hence 63 columns.
	while (span / step >= wave_columns)
		step *= 2;
	std::size_t columns = std::size_t(span / step) + 1;
	// -1 stands for a level not known yet, before the first set of the line; such columns are
	// drawn blank.
	std::vector<int> start(columns, -1), end(columns, -1);
	std::vector<bool> changed(columns, false);
	int level = -1;
	std::size_t e = 0;
	// One pass over the events serves all columns: e is not reset between them, and the inner loop
	// stops at the first event at or after the column's end. This needs the events in time order.
	for (std::size_t col = 0; col < columns; col++) {
		std::uint64_t col_end = since + (col + 1) * step;
		start[col] = level;
		for (; e < events.size() && events[e].time_us < col_end; e++) {
			if (events[e].time_us < since || events[e].line != int(line))
				continue;
			// A set to the level the line already has is no change, nor is the first set, which
			// only makes the level known. A pulse that goes and comes back within one column is
			// still marked, though start and end are equal.
			if (level >= 0 && events[e].level != level)
				changed[col] = true;
			level = events[e].level;
		}
		end[col] = level;
	}
	// Resets from before the bind, or past the last column, are left out.
	std::vector<bool> reset(columns, false);
	for (std::uint64_t t : resets)
		if (t >= since && (t - since) / step < columns)
			reset[std::size_t((t - since) / step)] = true;
	std::string wave = "line" + std::to_string(line) + " ";
	for (std::size_t col = 0; col < columns; col++) {
		// A reset hides a level change in the same column, as only one sign fits there.
		if (reset[col])
			wave += "R";
		else if (changed[col] || (start[col] >= 0 && start[col] != end[col]))
			wave += "|";
		else if (end[col] < 0)
			wave += " ";
		else
			wave += end[col] ? "\u203e" : "_";
	}
	// Six blanks match the width of "line7 ", so that the first mark stands under the first
	// column.
	std::string scale = std::string(6, ' ');
	char mark[32];
	// A mark for every tenth column, padded to ten characters so that the next one lines up. With
	// 400 ms a column the marks read 0s, 4s, 8s and so on.
	for (std::size_t col = 0; col < columns; col += 10) {
		char secs[16];
		std::snprintf(secs, sizeof(secs), "%gs", double(col * step) / 1e6);
		std::snprintf(mark, sizeof(mark), "%-10s", secs);
		scale += mark;
	}
	while (!scale.empty() && scale.back() == ' ')
		scale.pop_back();
	return wave + "\n" + scale + "\n(" + std::to_string(step / 1000) +
	       " ms a column, from the bind)\n";
}

} // namespace

// Nothing here waits for an expiry. run_line calls this after each command, and the expiry is
// worked out afterwards from the pin history, so it carries the time it was due and not the time
// it was noticed.
void sim_session::watch_controllers()
{
	std::uint64_t now = ukern::now_us();
	for (int b = 0; b < host_->count(); b++) {
		std::size_t i = std::size_t(b);
		if (!host_->mcu(b).wdt_on) {
			// 0 means that the watchdog was not seen on. Clearing it here makes the next switch-on
			// begin a new count.
			wdt_seen_us_[i] = 0;
			continue;
		}
		if (!wdt_seen_us_[i])
			wdt_seen_us_[i] = now;
		/* The last change of line 7; its first set counts as one. */
		std::uint64_t last_edge = 0;
		int level = -1;
		for (const board::pin_event &e : host_->pin_history(b)) {
			if (e.line != int(kick_line) || e.level == level)
				continue;
			level = e.level;
			last_edge = e.time_us;
		}
		// The timeout runs from the later of the last kick and the first sight of the watchdog on.
		// With a last edge at 8 s, first sight at 10 s and a timeout of 5 s, the expiry is at 15
		// s, not 13 s.
		std::uint64_t start = last_edge > wdt_seen_us_[i] ? last_edge : wdt_seen_us_[i];
		std::uint64_t expiry = start + std::uint64_t(opt_.wdt_timeout_ms) * 1000;
		if (now < expiry)
			continue;
		{
			/* The controller starts again with its watchdog off. */
			sim_board &sb = host_->board(b);
			// The lock is held for this one store and released by the closing brace, before the
			// note is printed.
			std::lock_guard<std::mutex> g(sb.lock);
			sb.model.mcu.wdt_on = false;
		}
		// Without this the next call would find the old start time if the watchdog were on again,
		// and would report an expiry too early.
		wdt_seen_us_[i] = 0;
		// Expiries are appended in rising time, since a new count starts only after the last one
		// was noticed. do_history relies on this order when it merges them with the events.
		resets_us_[i].push_back(expiry);
		char when[32];
		std::snprintf(when, sizeof(when), "t=%.3fs", double(expiry - bind_us_[i]) / 1e6);
		note_ << "sim: board " << b << ": line 7 still for " << opt_.wdt_timeout_ms
		     << " ms with the controller's watchdog on: it expired at " << when
		     << " and reset the board; the controller's watchdog is off again\n"
		     << std::flush;
	}
}

void sim_session::fault_help(std::ostream &out) const
{
	// The rows come from the board model's table, which do_fault also looks kinds up in, so help
	// and command agree when a kind is added.
	for (const board::fault_kind_row &r : board::fault_kinds)
		cli_print_row(out, fault_form(r),
			      r.help + (r.alias ? std::string(" (also '") + r.alias + "')" : ""));
	cli_print_row(out, "fault clear", "no more faults");
	out << ""
	       "ADDR is a 7-bit address (decimal or 0x-hex), mcu, regs or any; SKIP transfers\n"
	       "at ADDR pass before the fault strikes.\n";
}

int sim_session::do_history(const std::vector<std::string> &args)
{
	unsigned line = kick_line;
	bool all = false, wave = false;
	// "all" and "wave" exclude each other, and a number is taken only as the first word, which the
	// comparison of addresses checks. "5 wave" passes; "wave 5" and "all wave" are refused.
	for (const std::string &a : args) {
		if (a == "all" && !wave)
			all = true;
		else if (a == "wave" && !all)
			wave = true;
		else if (&a != &args.front() || !kelo::parse_count(a, &line, max_line))
			return usage("history", "[LINE (0-31) or 'all'] ['wave'] expected, not '" +
							a + "'");
	}
	// The loop alone would let "5 wave wave" through.
	if (args.size() > 2)
		return usage("history", "[LINE (0-31) or 'all'] ['wave'] expected");
	int b = current_;
	std::uint64_t since = bind_us_[std::size_t(b)];
	// Taken before now_us() is read for the waveform, so that the events lie within its columns.
	std::vector<board::pin_event> events = host_->pin_history(b);
	if (wave) {
		show("history", b, json_obj().num("line", line).text(),
		     waveform(events, resets_us_[std::size_t(b)], line, since, ukern::now_us()));
		return exit_ok;
	}
	std::string plain;
	json_array rows;
	const std::vector<std::uint64_t> &resets = resets_us_[std::size_t(b)];
	std::size_t r = 0;
	// Merges the resets into the events by time: before an event is shown, the resets up to and
	// including its time are. r moves on through the calls, so no reset appears twice.
	auto show_resets_until = [&](std::uint64_t t) {
		for (; r < resets.size() && resets[r] <= t; r++) {
			// From before this bind; the subtraction below would wrap.
			if (resets[r] < since)
				continue;
			char row[96];
			std::snprintf(row, sizeof(row),
				      "t=%.3fs reset: the controller's watchdog expired\n",
				      double(resets[r] - since) / 1e6);
			plain += row;
			rows.add(json_obj()
					 .num("t_ms", (long long)((resets[r] - since) / 1000))
					 .boolean("reset", true)
					 .text());
		}
	};
	for (const board::pin_event &e : events) {
		// The history can reach back before the bind, and such events are dropped whatever the
		// line. Times are shown relative to the bind.
		if (e.time_us < since || (!all && e.line != int(line)))
			continue;
		show_resets_until(e.time_us);
		char row[64];
		std::snprintf(row, sizeof(row), "t=%.3fs line%d=%d\n",
			      double(e.time_us - since) / 1e6, e.line, e.level);
		plain += row;
		rows.add(json_obj()
				 .num("t_ms", (long long)((e.time_us - since) / 1000))
				 .num("line", e.line)
				 .num("level", e.level)
				 .text());
	}
	// The largest time there is brings out the resets that follow the last event.
	show_resets_until(~std::uint64_t(0));
	// plain is empty only if neither an event nor a reset was shown. The JSON then holds an empty
	// array instead of this sentence.
	if (plain.empty())
		plain = "no set-pin calls" + (all ? std::string() : " on line " + std::to_string(line)) +
			" since the bind of board " + std::to_string(b) + "\n";
	show("history", b, json_obj().raw("events", rows.text()).text(), plain);
	return exit_ok;
}

int sim_session::do_state(const std::vector<std::string> &args)
{
	if (!args.empty())
		return usage("state", "no arguments expected");
	int b = current_;
	kelo_u32 lv = host_->levels(b);
	board::mcu_model m = host_->mcu(b);
	bool bound = host_->bound(b);
	std::string plain = "board=" + std::to_string(b) + " bound=" + (bound ? "1" : "0");
	json_obj o;
	o.num("board", b).boolean("bound", bound);
	if (bound) {
		plain += " wdt_flag=" + std::to_string(host_->wdt_flag(b));
		o.num("wdt_flag", host_->wdt_flag(b));
	} else {
		plain += " tick=stopped";	/* the library keeps no state of an unbound board */
		o.str("tick", "stopped");
	}
	// The shift binds tighter than the "&", so each term picks one bit. Levels of 0xa0 give
	// line5=1 line6=0 line7=1, the levels a bind sets.
	plain += " line5=" + std::to_string(lv >> 5 & 1) + " line6=" + std::to_string(lv >> 6 & 1) +
		 " line7=" + std::to_string(lv >> 7 & 1) + " levels=" + hex(lv, 8) +
		 " reg114=" + hex(host_->reg(b, 0x114), 8) + " mcu_wdt=" + (m.wdt_on ? "on" : "off") +
		 " mcu_wdt_commands=" + std::to_string(m.wdt_commands) +
		 " resets=" + std::to_string(resets_us_[std::size_t(b)].size()) + "\n";
	o.num("levels", lv)
		.num("reg114", host_->reg(b, 0x114))
		.boolean("mcu_wdt", m.wdt_on)
		.num("mcu_wdt_commands", m.wdt_commands)
		.num("resets", (long long)resets_us_[std::size_t(b)].size());
	show("state", b, o.text(), plain);
	return exit_ok;
}

int sim_session::fault_list(int b)
{
	std::vector<board::fault> faults;
	{
		sim_board &sb = host_->board(b);
		std::lock_guard<std::mutex> g(sb.lock);
		// The faults are copied under the board's lock and formatted after it is released.
		faults.assign(sb.model.faults, sb.model.faults + sb.model.fault_count);
		/* A late reply is the controller's delay, not an entry of the list. */
		if (sb.model.mcu.reply_delay_us != board::mcu_reply_delay_us)
			faults.push_back({ board::fault_late_reply, board::any_addr,
					   int(sb.model.mcu.reply_delay_us), 0 });
	}
	std::string plain;
	json_array a;
	for (const board::fault &f : faults) {
		plain += fault_plain(f) + " board=" + std::to_string(b) + "\n";
		a.add(fault_json(f));
	}
	if (faults.empty())
		plain = "no faults on board " + std::to_string(b) + "\n";
	show("fault", b, json_obj().raw("faults", a.text()).text(), plain);
	return exit_ok;
}

int sim_session::do_fault(const std::vector<std::string> &args)
{
	int b = current_;
	if (args.empty())
		return fault_list(b);
	// Checked before the kinds, as "clear" is a word of the command and not a row of the board
	// model's table.
	if (args.size() == 1 && args[0] == "clear") {
		host_->clear_faults(b);
		show("fault", b, json_obj().raw("faults", "[]").text(),
		     "fault=clear board=" + std::to_string(b) + "\n");
		return exit_ok;
	}
	const board::fault_kind_row *r = board::fault_kind_named(args[0].c_str());
	if (!r) {
		std::string kinds;
		for (const board::fault_kind_row &k : board::fault_kinds)
			kinds += std::string(k.name) + ", ";
		return usage("fault", "no fault '" + args[0] + "': " + kinds + "or clear expected");
	}
	// Counts the kind, ADDR and the parameter if the kind has one. SKIP may follow, so args[want]
	// is SKIP in both forms: the third word without a parameter, the fourth with one.
	std::size_t want = r->param ? 3 : 2;
	if (args.size() != want && args.size() != want + 1)
		return usage("fault", fault_form(*r) + " expected");

	unsigned addr;
	if (args[1] == "mcu")
		addr = board::mcu_addr7;
	else if (args[1] == "regs")
		addr = host_->bus(b)->i2c_client.addr;
	else if (args[1] == "any")
		addr = board::any_addr;
	else if (!kelo::parse_raw(args[1], &addr, 0x7F))
		return usage("fault", "ADDR: a 7-bit address 0-0x7f, mcu, regs or any, not '" + args[1] +
					      "'");
	int param = 0;
	unsigned skip = 0;
	if (r->param && !parse_signed(args[2], &param))
		return usage("fault", std::string(r->param) + ": a number expected, not '" + args[2] +
					      "'");
	if (args.size() == want + 1 && !kelo::parse_count(args[want], &skip, max_skip))
		return usage("fault", "SKIP: a count of transfers expected, not '" + args[want] + "'");
	// The casts lose nothing: addr is one of the model's own addresses or at most 0x7F, and skip
	// is at most max_skip.
	board::fault f = { r->kind, kelo_u16(addr), param, int(skip) };
	// ADDR and SKIP must still parse for a late reply, though both are replaced here. fault_list
	// shows it in the same form, from the reply delay.
	if (f.kind == board::fault_late_reply)
		f = { f.kind, board::any_addr, param, 0 };	/* the controller's, whatever ADDR */
	// A refusal is reported as a full list; ENOSPC reaches only the JSON error.
	if (!host_->add_fault(b, f)) {
		return fail("fault", b, ENOSPC,
			    "board " + std::to_string(b) + " holds the most faults it can");
	}
	show("fault", b, fault_json(f), fault_plain(f) + " board=" + std::to_string(b) + "\n");
	return exit_ok;
}
