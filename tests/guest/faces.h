// SPDX-License-Identifier: GPL-2.0
/*
 * faces.h - finding a board's gpiochip and watchdog device as their users
 * do, and reading what they did to the board from kelo_simhost's logs.
 */
#ifndef GUEST_FACES_H
#define GUEST_FACES_H

#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "guest_fixture.h"

namespace faces {

constexpr int kick_line = 7;

inline std::string face_label(int board)
{
	return "kelo-z7-r10 " KELO_SIMHOST_I2C_NAME + std::to_string(board);
}

/* /dev/watchdogN of the watchdog device whose identity is label, or "". */
inline std::string watchdog_node(const std::string &label)
{
	std::string found;
	DIR *d = opendir("/sys/class/watchdog");
	if (!d)
		return found;
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name.rfind("watchdog", 0) != 0)
			continue;
		std::string id = guest::read_file("/sys/class/watchdog/" + name + "/identity");
		if (id == label + "\n")
			found = "/dev/" + name;
	}
	closedir(d);
	return found;
}

/* /dev/gpiochipN of the chip labelled label, or "". */
inline std::string gpiochip_node(const std::string &label)
{
	std::string found;
	DIR *d = opendir("/dev");
	if (!d)
		return found;
	while (dirent *e = readdir(d)) {
		std::string name = e->d_name;
		if (name.rfind("gpiochip", 0) != 0)
			continue;
		int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		gpiochip_info info{};
		if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && label == info.label)
			found = "/dev/" + name;
		::close(fd);
	}
	closedir(d);
	return found;
}

/* The controller's watchdog codes the board received since the xfer log was cleared. */
inline std::vector<int> mcu_codes(guest::board &b)
{
	std::vector<int> codes;
	for (const guest::xfer &x : b.xfers())
		if (x.num == 1 && x.msgs[0].addr == mcu_addr7 && !(x.msgs[0].flags & 1) &&
		    x.msgs[0].len == 5 && !x.msgs[0].data.empty())
			codes.push_back(x.msgs[0].data[0]);
	return codes;
}

/* The simulator's rule: the controller's watchdog on, line 7 still for the timeout. */
inline bool judged_reset(guest::board &b, unsigned timeout_s)
{
	if (b.mcu()["wdt_on"] != "1")
		return false;
	std::uint64_t last_change = 0;
	int level = -1;
	for (const guest::pin_event &e : b.pins()) {
		if (e.line != kick_line || e.level == level)
			continue;
		level = e.level;
		last_change = e.time_us;
	}
	return guest::now_us() - last_change >= std::uint64_t(timeout_s) * 1000000;
}

class face_test : public board_test {
protected:
	void SetUp() override
	{
		board_test::SetUp();
		label = face_label(b.index());
		wdt_node = watchdog_node(label);
		chip_node = gpiochip_node(label);
		ASSERT_NE(wdt_node, "") << "no watchdog device with identity " << label;
		ASSERT_NE(chip_node, "") << "no gpiochip labelled " << label;
	}
	/*
	 * Whatever a test left open or running. A watchdog left running (a
	 * close without 'V') is stopped through the device: the watchdog core
	 * holds its data and, on 6.12, the module until a stop succeeds, and
	 * an unbind would leave both held for good. Only a board that still
	 * will not stop is bound afresh.
	 */
	void TearDown() override
	{
		if (daemon > 0) {
			::kill(daemon, SIGKILL);
			::waitpid(daemon, nullptr, 0);
		}
		if (wdt_fd >= 0)
			::close(wdt_fd);
		if (b.wdt(KELO_WDT_NOKICK) == -EBUSY) {
			b.clear_faults();
			int fd = ::open(wdt_node.c_str(), O_WRONLY | O_CLOEXEC);
			if (fd >= 0) {
				(void)!::write(fd, "V", 1);
				::close(fd);
			}
		}
		if (b.wdt(KELO_WDT_NOKICK) == -EBUSY) {
			b.unbind();
			b.bind();
		}
		board_test::TearDown();
	}

	void open_watchdog()
	{
		wdt_fd = ::open(wdt_node.c_str(), O_WRONLY | O_CLOEXEC);
		ASSERT_GE(wdt_fd, 0) << wdt_node << ": " << std::strerror(errno);
	}
	void close_watchdog(bool magic)
	{
		if (magic) {
			EXPECT_EQ(::write(wdt_fd, "V", 1), 1);
		}
		EXPECT_EQ(::close(wdt_fd), 0);
		wdt_fd = -1;
	}

	std::string label, wdt_node, chip_node;
	int wdt_fd = -1;
	pid_t daemon = -1;
};

} // namespace faces

#endif /* GUEST_FACES_H */
