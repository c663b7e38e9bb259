// SPDX-License-Identifier: GPL-2.0
/*
 * gb_common.cpp - helpers of the guest benchmark.
 */
#include "gb_common.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace gb {

std::uint64_t now_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	// Seconds are widened to 64 bits before the multiplication: 5 s and 20 ns give 5000000020,
	// which a 32-bit product could not hold.
	return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

// Takes its argument by value because it sorts; the caller's samples keep their round order. An
// empty set gives 0, so a ratio taken to it is not finite.
double median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	std::size_t n = v.size();
	// An odd count takes the middle value, 5 for {1, 5, 9}; an even count averages the middle two,
	// 2.5 for {1, 2, 3, 4}.
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double> &v)
{
	if (v.empty())
		return 0;
	double s = 0;
	for (double x : v)
		s += x;
	return s / double(v.size());
}

// Sample deviation, dividing by n - 1: {2, 4, 6} has mean 4 and squared deviations summing to 8,
// so the result is sqrt(8 / 2) = 2. Fewer than two values return 0, which avoids dividing by zero.
double stdev(const std::vector<double> &v)
{
	if (v.size() < 2)
		return 0;
	double m = mean(v), s = 0;
	for (double x : v)
		s += (x - m) * (x - m);
	return std::sqrt(s / double(v.size() - 1));
}

void die(const std::string &what)
{
	std::fprintf(stderr, "kelo_guest_bench: %s\n", what.c_str());
	std::exit(1);
}

// Reads errno only here, so call it directly after the failing call, before anything else can
// overwrite the value.
void die_errno(const std::string &what)
{
	die(what + ": " + std::strerror(errno));
}

int open_board(int board)
{
	std::string path = "/dev/kelo" + std::to_string(board);
	int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		die_errno("open " + path);
	return fd;
}

std::string gpiochip_labelled(const std::string &want)
{
	DIR *d = opendir("/dev");
	if (!d)
		die_errno("opendir /dev");
	std::string found;
	while (struct dirent *e = readdir(d)) {
		if (std::strncmp(e->d_name, "gpiochip", 8) != 0)
			continue;
		std::string path = std::string("/dev/") + e->d_name;
		int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		struct gpiochip_info info;
		std::memset(&info, 0, sizeof(info));
		// A match is only recorded here, so the descriptor is closed on either outcome before the
		// loop ends.
		if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && want == info.label)
			found = path;
		close(fd);
		if (!found.empty())
			break;
	}
	closedir(d);
	if (found.empty())
		die("no gpiochip labelled " + want);
	return found;
}

std::string gpiochip_of(int board)
{
	return gpiochip_labelled("kelo_simhost." + std::to_string(board));
}

// One string serves as both the gpiochip label and the watchdog identity, so both lookups depend
// on it.
std::string board_face_label(int board)
{
	return "kelo-z7-r10 kelo_simhost " + std::to_string(board);
}

std::string watchdog_of(int board)
{
	return watchdog_identified(board_face_label(board));
}

std::string watchdog_identified(const std::string &identity)
{
	// The sysfs attribute ends in a newline and read_file keeps it. An unreadable identity comes
	// back empty and so can never match.
	std::string want = identity + "\n";
	DIR *d = opendir("/sys/class/watchdog");
	if (!d)
		die_errno("opendir /sys/class/watchdog");
	std::string found;
	while (struct dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name.compare(0, 8, "watchdog") == 0 &&
		    read_file("/sys/class/watchdog/" + name + "/identity") == want)
			found = "/dev/" + name;
	}
	closedir(d);
	if (found.empty())
		die("no watchdog device with identity " + identity);
	return found;
}

int i2c_adapter_of(int board)
{
	// The bus's own device list holds every adapter as i2c-N on any kernel
	// (as i2c-tools looks them up); /sys/class/i2c-adapter is there only
	// with I2C_COMPAT.
	std::string want = "kelo_simhost " + std::to_string(board);
	DIR *d = opendir("/sys/bus/i2c/devices");
	if (!d)
		die_errno("opendir /sys/bus/i2c/devices");
	int found = -1;
	while (struct dirent *e = readdir(d)) {
		// Client devices such as 3-0050 share this directory; the prefix keeps only adapters.
		if (std::strncmp(e->d_name, "i2c-", 4) != 0)
			continue;
		std::string name = read_file(std::string("/sys/bus/i2c/devices/") + e->d_name + "/name");
		while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
			name.pop_back();
		if (name == want) {
			// Skips the four characters of "i2c-", so i2c-3 gives 3.
			found = std::atoi(e->d_name + 4);
			break;
		}
	}
	closedir(d);
	if (found < 0)
		die("no i2c adapter named " + want);
	return found;
}

bool load_extra_module(const std::string &name, const std::string &args)
{
	std::string ko = "/usr/bin/" + name + ".ko";
	if (access(ko.c_str(), R_OK) != 0)
		return false;
	std::string cmd = "insmod " + ko + (args.empty() ? "" : " " + args);
	// insmod also fails for a module already loaded, so load each one once per boot.
	if (std::system(cmd.c_str()) != 0)
		die(cmd + " failed");
	return true;
}

int open_for_writes(const std::string &path)
{
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		die_errno("open " + path);
	return fd;
}

void write_at0(int fd, const std::string &text, const std::string &what)
{
	/* Files without a seek (the debugfs ones) take every write alike. */
	lseek(fd, 0, SEEK_SET);
	// The text goes out in a single write, and a short count is treated as failure.
	if (write(fd, text.data(), text.size()) != ssize_t(text.size()))
		die_errno(what);
}

// An empty file and an unreadable one look the same to the caller.
std::string read_file(const std::string &path)
{
	std::ifstream in(path);
	if (!in)
		return "";
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

bool write_file(const std::string &path, const std::string &text)
{
	// Without O_CREAT, a missing file yields false instead of being created.
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
	close(fd);
	return ok;
}

// Adds the separator before every field but the first. The key is not escaped, so pass plain
// names.
void json_object::key(const std::string &k)
{
	if (!body_.empty())
		body_ += ", ";
	body_ += "\"" + k + "\": ";
}

json_object &json_object::num(const std::string &k, double v)
{
	key(k);
	char buf[64];
	// JSON has no infinity or NaN, so those become null; finite values keep six significant
	// digits.
	if (std::isfinite(v))
		std::snprintf(buf, sizeof(buf), "%.6g", v);
	else
		std::snprintf(buf, sizeof(buf), "null");
	body_ += buf;
	return *this;
}

json_object &json_object::str(const std::string &k, const std::string &v)
{
	key(k);
	body_ += "\"";
	for (char c : v) {
		// Quotes and backslashes get a backslash and are then appended below; a newline is
		// replaced outright, which keeps the JSON on one line.
		if (c == '"' || c == '\\')
			body_ += '\\';
		if (c == '\n') {
			body_ += "\\n";
			continue;
		}
		body_ += c;
	}
	body_ += "\"";
	return *this;
}

// Inserts the text unquoted and unchecked, so it must already be valid JSON, such as the array of
// rows.
json_object &json_object::raw(const std::string &k, const std::string &json)
{
	key(k);
	body_ += json;
	return *this;
}

void emit_json(const std::string &json)
{
	std::fflush(stdout);
	std::printf("KELO-BENCH-JSON %s\n", json.c_str());
	// Pushes the line out at once, even when stdout is fully buffered.
	std::fflush(stdout);
}

} // namespace gb
