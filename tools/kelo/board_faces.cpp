// SPDX-License-Identifier: GPL-2.0
/*
 * board_faces.cpp - a board's gpio_chip and watchdog device, found by the
 * client library, and the watchdog device's state from sysfs.
 */
#include "board_faces.h"

#include <fstream>

#include "libkelo.h"

namespace {

std::string face(int (*find)(const char *, char *, size_t), const std::string &node)
{
	char name[64];
	return find(node.c_str(), name, sizeof(name)) == 0 ? std::string(name) : std::string();
}

} // namespace

board_faces sysfs_board_faces(const std::string &node)
{
	board_faces f;
	f.gpiochip = face(libkelo_board_gpiochip, node);
	f.watchdog = face(libkelo_board_watchdog, node);
	sysfs_watchdog_state("/", &f);
	return f;
}

void sysfs_watchdog_state(const std::string &root, board_faces *f)
{
	if (f->watchdog.empty())
		return;
	std::string dir = root + "/sys/class/watchdog/" + f->watchdog + "/";
	auto attr = [&dir](const char *name) {
		std::ifstream in(dir + name);
		std::string v;
		std::getline(in, v);
		return v;
	};
	f->wdt_state = attr("state");
	f->wdt_timeout = attr("timeout");
	f->wdt_timeleft = attr("timeleft");
	f->wdt_nowayout = attr("nowayout");
	f->wdt_bootstatus = attr("bootstatus");
}
