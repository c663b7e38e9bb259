// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_watchdog.cpp - watchdog: a process's use of the board's watchdog
 * device (/dev/watchdogN), through the watchdog core of sim_wdt_core.cpp.
 *
 * Opening starts the device: the controller is told "on" and kicking
 * passes from the tick to the device. Any write is a keep-alive, and one
 * with a 'V' arms the close: a close after it stops the device (mode 2's
 * effect, kicking back with the tick), as WDIOS_DISABLECARD does. A close
 * without it leaves the device active, nobody kicking once the user's
 * timeout runs out, and the controller resets the board. A file opened
 * before an unbind gets ENODEV, as the watchdog core gives it once the
 * device is unregistered, and never reaches the board again.
 */
#include <cerrno>

#include "json.h"
#include "numbers.hpp"
#include "sim_session.h"
#include "sim_words.h"
#include "ukern.h"

namespace {

/* Watchdog core's open file: the character that arms a close that stops. */
constexpr char magic_char = 'V';
/* The longest timeout the device takes, in seconds; the shortest is the controller's. */
constexpr unsigned max_timeout_s = 3600;

} // namespace

bool sim_session::registered(int b) const
{
	for (const ukern::face_record &r : ukern::faces())
		if (r.dev == host_->dev(b))
			return true;
	return false;
}

board_faces sim_session::faces(const std::string &device) const
{
	int n = parse_device(device);
	if (n < 0 || !registered(n))
		return {};
	board_faces f;
	f.gpiochip = "sim:gpiochip" + std::to_string(n);
	f.watchdog = "sim:watchdog" + std::to_string(n);
	/* As sysfs shows it: no time left, which the controller does not tell. */
	std::lock_guard<std::mutex> g(wdt_lock_);
	f.wdt_state = wdt_active(n) ? "active" : "inactive";
	f.wdt_timeout = std::to_string(wdt_[std::size_t(n)].timeout_s);
	f.wdt_nowayout = opt_.nowayout ? "1" : "0";
	f.wdt_bootstatus = "0";
	return f;
}

bool sim_session::wdt_file_live(int b) const
{
	std::size_t i = std::size_t(b);
	return wdt_[i].file >= 0 && wdt_[i].file == binds_[i] && host_->bound(b);
}

std::string sim_session::kicker(int b) const
{
	if (!host_->bound(b))
		return "nobody";
	if (host_->dev(b)->kelo_wdt_owned) {
		if (wdt_file_live(b))
			return "opener";
		return wdt_[std::size_t(b)].next_ping_us ? "core" : "nobody";
	}
	return host_->wdt_flag(b) == 1 ? "tick" : "nobody";
}

int sim_session::watchdog_shown(int b)
{
	const wdt_device &w = wdt_[std::size_t(b)];
	bool open = wdt_file_live(b);
	bool active = wdt_active(b);
	std::string name = "sim:watchdog" + std::to_string(b);
	std::string who = kicker(b);
	show("watchdog", b,
	     json_obj()
		     .num("board", b)
		     .str("watchdog", name)
		     .boolean("open", open)
		     .str("state", active ? "active" : "inactive")
		     .num("timeout", w.timeout_s)
		     .boolean("nowayout", opt_.nowayout)
		     .str("kicks", who)
		     .text(),
	     "board=" + std::to_string(b) + " watchdog=" + name + " open=" + (open ? "1" : "0") +
		     " state=" + (active ? "active" : "inactive") + " timeout=" +
		     std::to_string(w.timeout_s) + " nowayout=" + (opt_.nowayout ? "1" : "0") +
		     " kicks=" + who + "\n");
	return exit_ok;
}

int sim_session::watchdog_failed(int b, const std::string &what, int errnum,
				 const std::string &reason)
{
	std::string name = "sim:watchdog" + std::to_string(b);
	kelo::error e{ "watchdog", what, errnum, reason };
	err_ << opt_.prog << ": " << name << ": " << e.what() << ": " << e.why() << "\n";
	if (cmd_json_)
		out_ << json_failure(name, "watchdog", json_error(e)) << "\n";
	return exit_failed;
}

int sim_session::do_watchdog(const std::vector<std::string> &args)
{
	int b = cmd_board_;
	std::lock_guard<std::mutex> g(wdt_lock_);
	if (!registered(b) && (args.empty() || args[0] == "open"))
		return watchdog_failed(b, args.empty() ? "" : args[0], ENOENT,
				       host_->bound(b) ? "its registration failed at bind"
						       : "no such device: board " + std::to_string(b) +
								 " is not bound");
	if (args.empty())
		return watchdog_shown(b);
	const std::string &what = args[0];
	if (what == "open") {
		if (args.size() > 1)
			return usage("watchdog", "unexpected '" + args[1] + "'", args[1]);
		if (wdt_file_live(b))
			return watchdog_failed(b, what, EBUSY, "already open, one opener at a time");
		int err = core_start(b);
		klog_.flush();
		if (err)
			return watchdog_failed(b, what, -err, "the start failed");
		wdt_[std::size_t(b)].file = binds_[std::size_t(b)];
		return watchdog_shown(b);
	}
	return watchdog_file_op(b, args);
}

int sim_session::watchdog_file_op(int b, const std::vector<std::string> &args)
{
	const std::string &what = args[0];
	wdt_device &w = wdt_[std::size_t(b)];
	bool magic_close = what == "close" && args.size() == 2 && args[1] == std::string(1, magic_char);
	const char *ops[] = { "write", "keepalive", "close", "disable", "enable", "timeout", "timeleft",
			      "bootstatus" };
	bool known = false;
	for (const char *op : ops)
		known = known || what == op;
	if (!known)
		return usage("watchdog",
			     "open, write TEXT, keepalive, close [V], disable, enable, timeout [SECONDS], "
			     "timeleft or bootstatus expected, not '" + what + "'",
			     what);
	if (what == "write" && args.size() < 2)
		return usage("watchdog", "write: TEXT expected", what);
	unsigned secs = 0;
	if (what == "timeout" && args.size() == 2 && !kelo::parse_count(args[1], &secs))
		return usage("watchdog", "timeout: SECONDS expected, not '" + args[1] + "'", args[1]);
	std::size_t most = what == "write" ? args.size() : what == "timeout" || magic_close ? 2 : 1;
	if (args.size() > most)
		return usage("watchdog", "unexpected '" + args.back() + "'", args.back());
	std::string item = join_words(args);
	if (w.file < 0)
		return watchdog_failed(b, item, EBADF, "not open");
	bool live = wdt_file_live(b);
	if (!live && what != "close")
		return watchdog_failed(b, item, ENODEV, "the device is gone (board unbound)");

	int err = 0;
	if (what == "write" || magic_close) {
		/* A write: the magic character looked for afresh, then a keep-alive. */
		std::string text = what == "write" ? join_words({ args.begin() + 1, args.end() }) : "V";
		w.allow_release = text.find(magic_char) != std::string::npos;
		err = live ? core_ping(b) : -ENODEV;
	} else if (what == "keepalive") {
		err = core_ping(b);
	} else if (what == "disable") {
		err = core_stop(b);
	} else if (what == "enable") {
		err = core_start(b);
	} else if (what == "timeout" && args.size() == 2) {
		const unsigned min_timeout_s = wdt_default_timeout_s();
		if (secs < min_timeout_s || secs > max_timeout_s) {
			klog_.flush();
			return watchdog_failed(b, item, EINVAL,
					       "timeout " + args[1] + " s out of range " +
						       std::to_string(min_timeout_s) + "-" +
						       std::to_string(max_timeout_s));
		}
		w.timeout_s = secs;
		err = core_ping(b);	/* the core pings at once, so that the new timeout counts */
	} else if (what == "timeleft") {
		return watchdog_failed(b, item, EOPNOTSUPP,
				       "the board's controller does not tell the time left");
	}
	if (what == "close")
		core_close(b, false);	/* a process closes its file whatever its last write gave */
	klog_.flush();
	if (err == -EBUSY && opt_.nowayout)
		return watchdog_failed(b, item, EBUSY, "nowayout: a started device cannot be stopped");
	if (err)
		return watchdog_failed(b, item, -err,
				       live ? "the board refused it" : "the device is gone (board unbound)");
	std::string name = "sim:watchdog" + std::to_string(b);
	std::string head = "board=" + std::to_string(b) + " watchdog=" + name;
	if (what == "timeout") {
		show("watchdog", b, json_obj().num("board", b).str("watchdog", name).num("timeout", w.timeout_s).text(),
		     head + " timeout=" + std::to_string(w.timeout_s) + "\n");
		return exit_ok;
	}
	if (what == "bootstatus") {
		show("watchdog", b, json_obj().num("board", b).str("watchdog", name).num("bootstatus", 0).text(),
		     head + " bootstatus=0\n");
		return exit_ok;
	}
	return watchdog_shown(b);
}
