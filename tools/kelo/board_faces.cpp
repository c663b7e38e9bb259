// SPDX-License-Identifier: GPL-2.0
/*
 * board_faces.cpp - finding a board's gpio_chip and watchdog device.
 */
#include "board_faces.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <dirent.h>

namespace {

const std::string face_label = "kelo-z7-r10";	/* as the library labels them */

/* The entries of dir that begin with prefix, in name order. */
std::vector<std::string> entries(const std::string &dir, const std::string &prefix)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	if (!d)
		return names;
	while (struct dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.rfind(prefix, 0) == 0)
			names.push_back(n);
	}
	closedir(d);
	std::sort(names.begin(), names.end());
	return names;
}

bool is_number(const std::string &s)
{
	return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::string pick_board_face(const std::vector<named_face> &faces, int board)
{
	std::vector<const named_face *> ours, unnumbered;
	for (const named_face &f : faces) {
		if (f.label != face_label && f.label.rfind(face_label + " ", 0) != 0)
			continue;
		std::string last = f.label.substr(f.label.find_last_of(' ') + 1);
		if (!is_number(last)) {
			unnumbered.push_back(&f);
			continue;
		}
		if (board >= 0 && last == std::to_string(board))
			return f.name;
		ours.push_back(&f);
	}
	if (ours.empty() && unnumbered.size() == 1)
		return unnumbered[0]->name;
	return "";
}

std::vector<named_face> sysfs_gpiochips(const std::string &root)
{
	std::vector<named_face> chips;
	for (const std::string &n : entries(root + "/sys/bus/gpio/devices", "gpiochip")) {
		/* The chip's label is not in sysfs without the deprecated GPIO_SYSFS. */
		int fd = ::open((root + "/dev/" + n).c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		struct gpiochip_info info = {};
		if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0)
			chips.push_back({ n, std::string(info.label, strnlen(info.label, sizeof(info.label))) });
		::close(fd);
	}
	return chips;
}

std::vector<named_face> sysfs_watchdogs(const std::string &root)
{
	std::vector<named_face> wdts;
	std::string dir = root + "/sys/class/watchdog";
	for (const std::string &n : entries(dir, "watchdog")) {
		std::ifstream in(dir + "/" + n + "/identity");
		std::string identity;
		if (std::getline(in, identity))
			wdts.push_back({ n, identity });
	}
	return wdts;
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
