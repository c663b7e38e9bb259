// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_history.cpp - history: the set-pin timeline since the bind, and its
 * waveform.
 */
#include <algorithm>
#include <cstdio>
#include <set>

#include "json.h"
#include "numbers.hpp"
#include "pin_table.hpp"
#include "sim_session.h"

namespace {

// Shows a board's pin levels since its bind, as a list of events merged with the controller's
// resets or as a waveform over a time scale. do_history checks the arguments, builds text and JSON
// in one pass, and for 'wave' picks a column width that fits the whole span, then draws one row
// per line. Its cursors over events and resets only move forward, so both must be in time order.
constexpr unsigned wave_columns = 100;	/* widest waveform, in columns */
constexpr std::uint64_t wave_step_us = 100000;	/* narrowest column: 100 ms */

/* The column width: 100 ms, doubled until the span fits the columns. */
std::uint64_t wave_step(std::uint64_t span)
{
	std::uint64_t step = wave_step_us;
	// The quotient must end below 100 because the caller adds a column for the step under way. A
	// 25 s span gives 250, 125, then 62: columns of 400 ms, 63 of them.
	while (span / step >= wave_columns)
		step *= 2;
	return step;
}

/*
 * One line's levels, a column per step from the bind: "‾" high, "_" low,
 * "|" where the level changed within the column, "R" where the
 * controller's watchdog reset the board, " " before the first set.
 */
std::string wave_row(const std::vector<board::pin_event> &events,
		     const std::vector<std::uint64_t> &resets, unsigned line, std::uint64_t since,
		     std::uint64_t step, std::size_t columns)
{
	std::vector<bool> reset(columns, false);
	for (std::uint64_t t : resets)
		if (t >= since && (t - since) / step < columns)
			reset[std::size_t((t - since) / step)] = true;
	std::string wave;
	int level = -1;
	// Kept across columns, so each event is consumed once, those of other lines included.
	std::size_t e = 0;
	for (std::size_t col = 0; col < columns; col++) {
		std::uint64_t col_end = since + (col + 1) * step;
		int start = level;
		bool changed = false;
		for (; e < events.size() && events[e].time_us < col_end; e++) {
			if (events[e].time_us < since || events[e].line != int(line))
				continue;
			// Catches a pulse that ends at its starting level, such as 0, 1, 0. The first set,
			// from -1, is no change and shows as a plain level.
			if (level >= 0 && events[e].level != level)
				changed = true;
			level = events[e].level;
		}
		// A reset hides a level change in the same column.
		if (reset[col])
			wave += "R";
		else if (changed || (start >= 0 && start != level))
			wave += "|";
		else if (level < 0)
			wave += " ";
		else
			wave += level ? "\u203e" : "_";
	}
	return wave;
}

/* The waveform where the locale cannot show "‾": '-' high. */
std::string ascii_wave(const std::string &wave)
{
	std::string a;
	for (std::size_t i = 0; i < wave.size(); i++) {
		// The overline takes three bytes in UTF-8; skipping the other two keeps one character per
		// column, aligned with the scale.
		if (wave.compare(i, 3, "\u203e") == 0) {
			a += '-';
			i += 2;
		} else {
			a += wave[i];
		}
	}
	return a;
}

/* The seconds under every tenth column, after a margin of indent. */
std::string wave_scale(std::size_t indent, std::uint64_t step, std::size_t columns)
{
	std::string scale(indent, ' ');
	char mark[32];
	for (std::size_t col = 0; col < columns; col += 10) {
		char secs[16];
		std::snprintf(secs, sizeof(secs), "%gs", double(col * step) / 1e6);
		// Ten characters wide, to match the ten columns between marks: at 400 ms a column they
		// read 0s, 4s, 8s.
		std::snprintf(mark, sizeof(mark), "%-10s", secs);
		scale += mark;
	}
	while (!scale.empty() && scale.back() == ' ')
		scale.pop_back();
	return scale;
}

} // namespace

int sim_session::do_history(const std::vector<std::string> &args)
{
	/* A pin as every command takes it; the rows name its bridge line. */
	unsigned pin = kelo::kick_pin;
	bool all = false, wave = false;
	const std::string expected =
		"[PIN (0-" + std::to_string(KELO_PIO_COUNT - 1) + ") or 'all'] ['wave'] expected";
	for (std::size_t i = 0; i < args.size(); i++) {
		const std::string &a = args[i];
		// 'wave' counts only as the last argument, first or second; alone it leaves the default
		// pin.
		if (a == "wave" && i + 1 == args.size() && i < 2)
			wave = true;
		else if (i == 0 && a == "all")
			all = true;
		else if (i != 0 || !kelo::parse_count(a, &pin, KELO_PIO_COUNT - 1))
			return usage("history", expected + ", not '" + a + "'", a);
	}
	unsigned line = kelo::pin_table[pin].line;
	int b = cmd_board_;
	std::uint64_t since = bind_us_[std::size_t(b)];
	std::vector<board::pin_event> events = host_->pin_history(b);
	const std::vector<std::uint64_t> &resets = resets_us_[std::size_t(b)];

	std::string plain;
	json_array rows, resets_ms;
	std::set<unsigned> lines;	/* the lines shown */
	std::size_t r = 0;
	// Lists the resets up to and including t, so a reset comes before an event of the same time.
	auto show_resets_until = [&](std::uint64_t t) {
		for (; r < resets.size() && resets[r] <= t; r++) {
			// Skipped before the subtraction below, which is unsigned and would wrap.
			if (resets[r] < since)
				continue;
			char row[96];
			std::snprintf(row, sizeof(row),
				      "t=%.3fs reset: the controller's watchdog expired\n",
				      double(resets[r] - since) / 1e6);
			plain += row;
			resets_ms.add(std::to_string((resets[r] - since) / 1000));
		}
	};
	for (const board::pin_event &e : events) {
		if (e.time_us < since || (!all && e.line != int(line)))
			continue;
		show_resets_until(e.time_us);
		lines.insert(unsigned(e.line));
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
	// The largest time brings out the resets after the last event, or all of them if no event was
	// shown.
	show_resets_until(~std::uint64_t(0));
	const std::string none = "no set-pin calls" +
				 (all ? std::string() : " on pin " + std::to_string(pin) + " (line " +
								std::to_string(line) + ")") +
				 " since the bind of board " + std::to_string(b) + "\n";
	if (plain.empty())
		plain = none;
	json_obj o;
	o.raw("events", rows.text()).raw("resets_ms", resets_ms.text());
	if (wave) {
		// A single pin gets its row even without events; 'all' draws only lines that had one.
		if (!all)
			lines = { line };
		std::uint64_t now = ukern::now_us();
		std::uint64_t step = wave_step(now > since ? now - since : 0);
		std::size_t columns = std::size_t((now > since ? now - since : 0) / step) + 1;
		std::size_t label = 0;
		for (unsigned l : lines)
			label = std::max(label, ("line" + std::to_string(l) + " ").size());
		json_array waves;
		// The waveform replaces the list in the text, while the JSON carries both.
		plain.clear();
		for (unsigned l : lines) {
			std::string w = wave_row(events, resets, l, since, step, columns);
			std::string name = "line" + std::to_string(l) + " ";
			// Pads "line5 " to the width of "line20 " so that the columns line up.
			name.resize(label, ' ');
			plain += name + (opt_.ascii ? ascii_wave(w) : w) + "\n";
			waves.add(json_obj().num("line", l).str("wave", w).text());
		}
		if (lines.empty())
			plain = none;
		else
			plain += wave_scale(label, step, columns) + "\n(" + std::to_string(step / 1000) +
				 " ms a column, from the bind)\n";
		o.num("step_ms", (long long)(step / 1000)).raw("waves", waves.text());
	}
	show("history", b, o.text(), plain);
	return exit_ok;
}
