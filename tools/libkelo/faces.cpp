// SPDX-License-Identifier: GPL-2.0
/*
 * faces.cpp - finding a board's gpio_chip and watchdog device.
 */
#include "faces.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kelo {
namespace {

const std::string face_label = "kelo-z7-r10";	/* as the library labels them */

/* The entries of dir that begin with prefix, in name order. */
std::vector<std::string> entries(const std::string &dir, const std::string &prefix)
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	// A directory that cannot be opened counts as empty, so callers see no devices rather than an
	// error.
	if (!d)
		return names;
	while (struct dirent *e = readdir(d)) {
		std::string n = e->d_name;
		if (n.rfind(prefix, 0) == 0)
			names.push_back(n);
	}
	closedir(d);
	// readdir() promises no order; sorting makes the choice between equal candidates repeatable.
	// The order is textual, so gpiochip10 comes before gpiochip2.
	std::sort(names.begin(), names.end());
	return names;
}

bool is_number(const std::string &s)
{
	// The empty string needs its own test, because find_first_not_of() returns npos for it too.
	return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string real(const std::string &path)
{
	char buf[PATH_MAX];
	return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string dir_of(const std::string &path)
{
	std::size_t slash = path.find_last_of('/');
	// A path directly below the root has no useful parent here: "/a/b" gives "/a", but "/a" gives
	// "".
	return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

/* The parent of adapter, where adapter is an I2C adapter's sysfs path ("" otherwise). */
std::string host_of_adapter(const std::string &adapter)
{
	// For example, "/sys/devices/p/i2c-4" gives "/sys/devices/p", while a last component without
	// the "i2c-" prefix gives "".
	std::size_t slash = adapter.find_last_of('/');
	if (slash == std::string::npos || adapter.compare(slash + 1, 4, "i2c-") != 0)
		return "";
	return dir_of(adapter);
}

} // namespace

// Picks by label alone. A label ending in the board's number wins; failing that, a single
// unnumbered face is taken if no numbered one exists. Anything else is ambiguous and gives "".
std::string pick_board_face(const std::vector<named_face> &faces, int board)
{
	std::vector<const named_face *> ours, unnumbered;
	for (const named_face &f : faces) {
		// The added space keeps out longer names that merely start with the label, such as
		// "kelo-z7-r100".
		if (f.label != face_label && f.label.rfind(face_label + " ", 0) != 0)
			continue;
		// A label without a space yields npos, and npos + 1 wraps to 0, so the whole label is
		// taken and counts as unnumbered.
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
		// The resolved chip directory's parent should be the adapter, and the adapter's parent is
		// the host. A failed step gives "", which passes through the rest.
		std::string host = host_of_adapter(dir_of(real(root + "/sys/bus/gpio/devices/" + n)));
		/* The chip's label is not in sysfs without the deprecated GPIO_SYSFS. */
		std::string label;
		int fd = ::open((root + "/dev/" + n).c_str(), O_RDONLY | O_CLOEXEC);
		struct gpiochip_info info = {};
		// strnlen() bounds the copy in case the label fills its array without a terminator.
		if (fd >= 0 && ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0)
			label.assign(info.label, strnlen(info.label, sizeof(info.label)));
		if (fd >= 0)
			::close(fd);
		// Either one is enough to keep the chip: board_face() matches by host, pick_board_face()
		// by label.
		if (!label.empty() || !host.empty())
			chips.push_back({ n, label, host });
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
		// The device link already resolves to the watchdog's parent, so no dir_of() is needed as
		// for the chips.
		std::string host = host_of_adapter(real(dir + "/" + n + "/device"));
		if (std::getline(in, identity))
			wdts.push_back({ n, identity, host });
	}
	return wdts;
}

std::string board_face(const std::string &root, const std::string &node_dev, int board, face_kind kind)
{
	std::vector<named_face> faces = kind == face_kind::gpiochip ? sysfs_gpiochips(root) : sysfs_watchdogs(root);
	/* The nearest: the node may sit in a class directory under the device they share. */
	const named_face *nearest = nullptr;
	// A host matches when it is an ancestor of node_dev, and the longest one wins: for "/p/q/n",
	// host "/p/q" beats "/p". The added slash stops "/p/q1" from matching "/p/q10/n". An empty
	// node_dev matches nothing, which leaves the choice to the labels.
	for (const named_face &f : faces)
		if (!f.host.empty() && node_dev.rfind(f.host + "/", 0) == 0 &&
		    (!nearest || f.host.size() > nearest->host.size()))
			nearest = &f;
	return nearest ? nearest->name : pick_board_face(faces, board);
}

std::string find_board_face(const std::string &root, const std::string &path, face_kind kind)
{
	// The trailing digits give the board number: "/dev/x12" gives 12. No digits, or nine and more,
	// give -1; the length limit keeps atoi() within int.
	std::size_t digits = path.find_last_not_of("0123456789") + 1;
	std::string number = path.substr(digits);
	int board = is_number(number) && number.size() < 9 ? std::atoi(number.c_str()) : -1;
	std::string dev;
	struct stat st;
	// path is used as given, without root. If it is not a character device, dev stays empty and
	// only the number can decide.
	if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
		dev = real(root + "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
			   std::to_string(minor(st.st_rdev)));
		if (dev.find("/devices/virtual/") != std::string::npos)
			dev.clear();	/* no parent to share */
	}
	return board_face(root, dev, board, kind);
}

int face_name(const std::string &found, char *name, std::size_t len)
{
	if (!name)
		return -EINVAL;
	if (found.empty())
		return -ENOENT;
	// The terminator needs a byte too: "gpiochip0" has 9 characters and needs len of at least 10.
	// Nothing is written when it does not fit.
	if (found.size() >= len)
		return -ENOSPC;
	std::memcpy(name, found.c_str(), found.size() + 1);
	return 0;
}

} // namespace kelo
