// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_history.cpp - history: the set-pin timeline since the bind, and its
 * waveform.
 */
#include <cstdio>

#include "json.h"
#include "numbers.hpp"
#include "pin_table.hpp"
#include "sim_session.h"

namespace {

constexpr unsigned max_line = 31;
constexpr unsigned wave_columns = 100;	/* widest waveform, in columns */
constexpr std::uint64_t wave_step_us = 100000;	/* narrowest column: 100 ms */

/*
 * Line levels as a waveform: one column per step from the bind to now,
 * "‾" high, "_" low, "|" where the level changed within the column, "R"
 * where the controller's watchdog reset the board.
 */
std::string waveform(const std::vector<board::pin_event> &events,
		     const std::vector<std::uint64_t> &resets, unsigned line, std::uint64_t since,
		     std::uint64_t now)
{
	std::uint64_t span = now > since ? now - since : 0;
	std::uint64_t step = wave_step_us;
	while (span / step >= wave_columns)
		step *= 2;
	std::size_t columns = std::size_t(span / step) + 1;
	std::vector<int> start(columns, -1), end(columns, -1);
	std::vector<bool> changed(columns, false);
	int level = -1;
	std::size_t e = 0;
	for (std::size_t col = 0; col < columns; col++) {
		std::uint64_t col_end = since + (col + 1) * step;
		start[col] = level;
		for (; e < events.size() && events[e].time_us < col_end; e++) {
			if (events[e].time_us < since || events[e].line != int(line))
				continue;
			if (level >= 0 && events[e].level != level)
				changed[col] = true;
			level = events[e].level;
		}
		end[col] = level;
	}
	std::vector<bool> reset(columns, false);
	for (std::uint64_t t : resets)
		if (t >= since && (t - since) / step < columns)
			reset[std::size_t((t - since) / step)] = true;
	std::string wave = "line" + std::to_string(line) + " ";
	for (std::size_t col = 0; col < columns; col++) {
		if (reset[col])
			wave += "R";
		else if (changed[col] || (start[col] >= 0 && start[col] != end[col]))
			wave += "|";
		else if (end[col] < 0)
			wave += " ";
		else
			wave += end[col] ? "\u203e" : "_";
	}
	std::string scale = std::string(6, ' ');
	char mark[32];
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

int sim_session::do_history(const std::vector<std::string> &args)
{
	unsigned line = kelo::kick_line;
	bool all = false, wave = false;
	for (const std::string &a : args) {
		if (a == "all" && !wave)
			all = true;
		else if (a == "wave" && !all)
			wave = true;
		else if (&a != &args.front() || !kelo::parse_count(a, &line, max_line))
			return usage("history", "[LINE (0-31) or 'all'] ['wave'] expected, not '" +
							a + "'");
	}
	if (args.size() > 2)
		return usage("history", "[LINE (0-31) or 'all'] ['wave'] expected");
	int b = current_;
	std::uint64_t since = bind_us_[std::size_t(b)];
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
	auto show_resets_until = [&](std::uint64_t t) {
		for (; r < resets.size() && resets[r] <= t; r++) {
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
	show_resets_until(~std::uint64_t(0));
	if (plain.empty())
		plain = "no set-pin calls" + (all ? std::string() : " on line " + std::to_string(line)) +
			" since the bind of board " + std::to_string(b) + "\n";
	show("history", b, json_obj().raw("events", rows.text()).text(), plain);
	return exit_ok;
}
