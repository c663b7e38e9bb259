// SPDX-License-Identifier: GPL-2.0
/*
 * sim_wdt_core.cpp - the watchdog core's part of each board's watchdog
 * device, as Linux's watchdog core plays it over the library's callbacks.
 *
 * The device takes a timeout of its user's (the controller's to 3600 s) while the board's
 * controller resets after its own fixed timeout: as with a driver's
 * max_hw_heartbeat_ms, the core pings the hardware on its own every half
 * of the controller's timeout until the user's timeout, counted from the
 * user's last keep-alive, is one controller timeout away, so that the
 * board resets that long after the user's last keep-alive. The worker
 * thread makes those pings in real time, as the core's hrtimer would.
 */
#include <cerrno>
#include <chrono>

#include "kelo_faces.h"
#include "sim_session.h"
#include "ukern.h"

unsigned sim_session::wdt_default_timeout_s() const
{
	return (opt_.wdt_timeout_ms + 999) / 1000;
}

bool sim_session::wdt_active(int b) const
{
	return wdt_[std::size_t(b)].active == binds_[std::size_t(b)] && host_->bound(b);
}

void sim_session::core_schedule(int b, std::uint64_t now)
{
	wdt_device &w = wdt_[std::size_t(b)];
	std::uint64_t hw = std::uint64_t(opt_.wdt_timeout_ms) * 1000;
	std::uint64_t user = std::uint64_t(w.timeout_s) * 1000000;
	w.next_ping_us = 0;
	if (!wdt_active(b) || user <= hw)
		return;
	/* The last ping of the core's comes one controller timeout before the user's runs out. */
	std::uint64_t last = w.last_keepalive_us + user - hw;
	if (now >= last)
		return;
	std::uint64_t delay = last - now < hw / 2 ? last - now : hw / 2;
	w.next_ping_us = now + delay;
	wdt_wake_.notify_all();
}

int sim_session::core_start(int b)
{
	if (wdt_active(b))
		return 0;
	int err = kelo_face_wdt_start(host_->dev(b));
	if (err)
		return err;
	wdt_device &w = wdt_[std::size_t(b)];
	w.active = binds_[std::size_t(b)];
	w.last_keepalive_us = ukern::now_us();
	core_schedule(b, w.last_keepalive_us);
	return 0;
}

int sim_session::core_stop(int b)
{
	if (!wdt_active(b))
		return 0;
	if (opt_.nowayout) {
		err_ << "sim: board " << b << ": [watchdog core] sim:watchdog" << b
		     << ": nowayout prevents watchdog being stopped!\n";
		return -EBUSY;
	}
	int err = kelo_face_wdt_stop(host_->dev(b));
	if (err)
		return err;
	wdt_device &w = wdt_[std::size_t(b)];
	w.active = -1;
	w.next_ping_us = 0;
	return 0;
}

/* A keep-alive of the user's: nothing to do for a device that is not started. */
int sim_session::core_ping(int b)
{
	if (!wdt_active(b))
		return 0;
	wdt_device &w = wdt_[std::size_t(b)];
	w.last_keepalive_us = ukern::now_us();
	int err = kelo_face_wdt_ping(host_->dev(b));
	core_schedule(b, w.last_keepalive_us);
	return err;
}

/*
 * The release of the open file: a started device stops only after a 'V';
 * otherwise the core pings once more and leaves it started, and the board
 * resets one user's timeout later.
 */
int sim_session::core_close(int b, bool session_end)
{
	wdt_device &w = wdt_[std::size_t(b)];
	bool live = wdt_file_live(b);
	bool allow = w.allow_release;
	w.file = -1;
	w.allow_release = false;
	if (!live || !wdt_active(b))
		return 0;
	int err = allow ? core_stop(b) : -EBUSY;
	if (!err)
		return 0;
	std::string name = "sim:watchdog" + std::to_string(b);
	err_ << "sim: board " << b << ": [watchdog core] " << name << ": watchdog did not stop!\n";
	core_ping(b);
	if (!allow)
		err_ << "sim: board " << b << ": " << name << " closed without 'V'"
		     << (session_end ? " (the session ended with it open, as a process's exit closes it)"
				     : "")
		     << ": it stays active; "
		     << (w.next_ping_us ? "the watchdog core kicks line 7 until, "
					: "nobody kicks line 7 now; ")
		     << w.timeout_s << " s after the last keep-alive, the controller resets the board\n";
	return 0;
}

void sim_session::core_worker()
{
	std::unique_lock<std::mutex> g(wdt_lock_);
	while (!wdt_quit_) {
		std::uint64_t now = ukern::now_us();
		std::uint64_t next = 0;
		for (int b = 0; b < host_->count(); b++) {
			wdt_device &w = wdt_[std::size_t(b)];
			if (w.next_ping_us && w.next_ping_us <= now) {
				if (wdt_active(b))
					kelo_face_wdt_ping(host_->dev(b));
				core_schedule(b, now);
			}
			if (w.next_ping_us && (!next || w.next_ping_us < next))
				next = w.next_ping_us;
		}
		if (!next)
			wdt_wake_.wait(g);
		else if (next > now)
			wdt_wake_.wait_for(g, std::chrono::microseconds(next - now));
	}
}
