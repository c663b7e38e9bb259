// SPDX-License-Identifier: GPL-2.0
/*
 * cmd_watchdog.cpp - watchdog: a process's use of the board's watchdog
 * device, through the operations the watchdog core would call.
 *
 * Opening starts the watchdog: the controller is told "on" and kicking
 * passes from the tick to the opener, whose keep-alives each toggle line 7
 * once. A close after the magic character stops it (mode 2's effect,
 * kicking back with the tick); a close without it leaves nobody kicking,
 * and the controller resets the board after its timeout. A file opened
 * before an unbind gets errors, as the watchdog core gives them once the
 * device is unregistered, and never reaches the board again.
 */
#include <cerrno>

#include "json.h"
#include "kelo_faces.h"
#include "sim_session.h"
#include "ukern.h"

namespace {

/* Watchdog core's open file: the character that arms a close that stops. */
constexpr char magic_char = 'V';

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
	return { "sim:gpiochip" + std::to_string(n), "sim:watchdog" + std::to_string(n) };
}

bool sim_session::wdt_file_live(int b) const
{
	std::size_t i = std::size_t(b);
	return wdt_file_[i] >= 0 && wdt_file_[i] == binds_[i] && host_->bound(b);
}

std::string sim_session::kicker(int b) const
{
	if (!host_->bound(b))
		return "nobody";
	if (host_->dev(b)->kelo_wdt_owned)
		return wdt_file_live(b) ? "opener" : "nobody";
	return host_->wdt_flag(b) == 1 ? "tick" : "nobody";
}

int sim_session::watchdog_shown(int b)
{
	bool open = wdt_file_[std::size_t(b)] >= 0;
	std::string name = "sim:watchdog" + std::to_string(b);
	std::string who = kicker(b);
	show("watchdog", b,
	     json_obj().num("board", b).str("watchdog", name).boolean("open", open).str("kicks", who).text(),
	     "board=" + std::to_string(b) + " watchdog=" + name + " open=" + (open ? "1" : "0") +
		     " kicks=" + who + "\n");
	return exit_ok;
}

int sim_session::do_watchdog(const std::vector<std::string> &args)
{
	int b = cmd_board_;
	std::size_t i = std::size_t(b);
	std::string name = "sim:watchdog" + std::to_string(b);
	if (args.empty())
		return watchdog_shown(b);
	const std::string &what = args[0];
	bool magic = what == "close" && args.size() == 2 && args[1] == std::string(1, magic_char);
	if (args.size() > (magic ? 2u : 1u))
		return usage("watchdog", "unexpected '" + args.back() + "'", args.back());

	if (what == "open") {
		if (!registered(b))
			return fail("watchdog", b, ENOENT,
				    name + ": no such device (" +
					    (host_->bound(b) ? std::string("its registration failed at bind")
							     : "board " + std::to_string(b) + " is not bound") +
					    ")");
		if (wdt_file_live(b))
			return fail("watchdog", b, EBUSY, name + ": already open (one opener at a time)");
		int err = kelo_face_wdt_start(host_->dev(b));
		klog_.flush();
		if (err)
			return fail("watchdog", b, -err, name + ": start failed");
		wdt_file_[i] = binds_[i];
		return watchdog_shown(b);
	}
	if (what != "keepalive" && what != "close")
		return usage("watchdog", "open, keepalive or close [V] expected, not '" + what + "'", what);
	if (wdt_file_[i] < 0)
		return fail("watchdog", b, EBADF, name + ": not open");

	bool live = wdt_file_live(b);
	int err = 0;
	/* A keep-alive, or the write of the magic character, which is one too. */
	if (what == "keepalive" || magic)
		err = live ? kelo_face_wdt_ping(host_->dev(b)) : -ENODEV;
	if (what == "close") {
		wdt_file_[i] = -1;
		if (live && magic && !err)
			err = kelo_face_wdt_stop(host_->dev(b));
		else if (live && !magic)
			err_ << "sim: board " << b << ": " << name << " closed without '" << magic_char
			     << "': nobody kicks line 7 now; the controller resets the board after "
			     << opt_.wdt_timeout_ms << " ms\n";
	}
	klog_.flush();
	if (err)
		return fail("watchdog", b, -err,
			    name + (live ? ": " + what + " failed" : ": the device is gone (board unbound)"));
	return watchdog_shown(b);
}
