// SPDX-License-Identifier: GPL-2.0
/*
 * sim_watchdog.cpp - the board controllers' watchdogs: a controller whose
 * watchdog is on and whose line 7 stays still for the timeout resets the
 * board.
 */
#include <cstdio>

#include "pin_table.hpp"
#include "sim_session.h"
#include "ukern.h"

void sim_session::watch_controllers()
{
	std::uint64_t now = ukern::now_us();
	for (int b = 0; b < host_->count(); b++) {
		std::size_t i = std::size_t(b);
		if (!host_->mcu(b).wdt_on) {
			wdt_seen_us_[i] = 0;
			continue;
		}
		if (!wdt_seen_us_[i])
			wdt_seen_us_[i] = now;
		/*
		 * The first span of the timeout without a change of line 7 since
		 * the watchdog came on (a bind's first set counts as one): later
		 * kicks came too late to matter.
		 */
		std::uint64_t timeout = std::uint64_t(opt_.wdt_timeout_ms) * 1000;
		std::uint64_t start = wdt_seen_us_[i];
		std::uint64_t expiry = 0;
		int level = -1;
		for (const board::pin_event &e : host_->pin_history(b)) {
			if (e.line != int(kelo::kick_line) || e.level == level)
				continue;
			level = e.level;
			if (e.time_us <= start)
				continue;
			if (e.time_us - start >= timeout) {
				expiry = start + timeout;
				break;
			}
			start = e.time_us;
		}
		if (!expiry && now - start >= timeout)
			expiry = start + timeout;
		if (!expiry)
			continue;
		host_->reset_controller(b);
		wdt_seen_us_[i] = 0;
		resets_us_[i].push_back(expiry);
		char when[32];
		std::snprintf(when, sizeof(when), "t=%.3fs", double(expiry - bind_us_[i]) / 1e6);
		err_ << "sim: board " << b << ": line 7 still for " << opt_.wdt_timeout_ms
		     << " ms with the controller's watchdog on: it expired at " << when
		     << " and reset the board; the controller's watchdog is off again\n"
		     << std::flush;
	}
}
