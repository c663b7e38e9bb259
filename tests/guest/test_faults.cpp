// SPDX-License-Identifier: GPL-2.0
/*
 * test_faults.cpp - the library when the kernel fails on purpose, on a
 * kernel with fault injection (the debug kernel; elsewhere the tests are
 * skipped): the first, second, ... allocation or user copy of a bind, an
 * unbind, a command, a line request or a watchdog open made to fail in
 * turn (/proc/thread-self/fail-nth), until one runs through with nothing
 * left to fail; then allocations failing at random for a while in a task
 * that asks for it (make-it-fail, with the task filter). Each failure must
 * end with a clear result and a board that binds again and answers, its
 * faces gone while it is unbound and both back once it binds; kmemleak,
 * where the kernel has it, must then find no leak of either module.
 */
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/watchdog.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "guest_fixture.h"

namespace {

constexpr int max_nth = 400;	/* more fallible calls than any bind makes */

std::string face_label(int board)
{
	return "kelo-z7-r10 " KELO_SIMHOST_I2C_NAME + std::to_string(board);
}

std::vector<std::string> entries(const char *dir, const char *prefix)
{
	std::vector<std::string> out;
	if (DIR *d = opendir(dir)) {
		while (dirent *e = readdir(d))
			if (std::string(e->d_name).rfind(prefix, 0) == 0)
				out.push_back(e->d_name);
		closedir(d);
	}
	return out;
}

/* How many watchdog devices and gpiochips carry the board's label. */
int faces_of(int board)
{
	int n = 0;
	for (const std::string &w : entries("/sys/class/watchdog", "watchdog"))
		n += guest::read_file("/sys/class/watchdog/" + w + "/identity") == face_label(board) + "\n";
	for (const std::string &c : entries("/dev", "gpiochip")) {
		int fd = open(("/dev/" + c).c_str(), O_RDONLY | O_CLOEXEC);
		gpiochip_info info{};
		if (fd >= 0 && ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && face_label(board) == info.label)
			n++;
		if (fd >= 0)
			close(fd);
	}
	return n;
}

std::string face_node(int board, bool watchdog)
{
	if (watchdog) {
		for (const std::string &w : entries("/sys/class/watchdog", "watchdog"))
			if (guest::read_file("/sys/class/watchdog/" + w + "/identity") == face_label(board) + "\n")
				return "/dev/" + w;
		return "";
	}
	for (const std::string &c : entries("/dev", "gpiochip")) {
		int fd = open(("/dev/" + c).c_str(), O_RDONLY | O_CLOEXEC);
		gpiochip_info info{};
		bool ours = fd >= 0 && ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && face_label(board) == info.label;
		if (fd >= 0)
			close(fd);
		if (ours)
			return "/dev/" + c;
	}
	return "";
}

/*
 * This thread's fail-nth, kept open: opening it allocates, which would
 * count. Reading it copies out, which counts as well, but after the value
 * is taken.
 */
class fail_nth {
public:
	fail_nth() : fd_(open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC)) {}
	~fail_nth()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	bool available() const { return fd_ >= 0; }
	void arm(int n)
	{
		std::string v = std::to_string(n);
		ASSERT_EQ(pwrite(fd_, v.data(), v.size(), 0), ssize_t(v.size()));
	}
	/* Whether the armed failure came; none is left pending either way. */
	bool came()
	{
		char buf[16] = {};
		if (pread(fd_, buf, sizeof(buf) - 1, 0) < 0)
			return false;	/* the read took the last one */
		if (std::atoi(buf) == 0)
			return true;
		disarm();
		return false;
	}
	/*
	 * The write's own copy from user space is a fault point too: a failure
	 * still pending can fail it (-EFAULT), which uses the failure up, and
	 * the next write goes through.
	 */
	void disarm()
	{
		for (int tries = 0; tries < 3; tries++)
			if (pwrite(fd_, "0", 1, 0) == 1)
				return;
		ADD_FAILURE() << "fail-nth cannot be disarmed: " << std::strerror(errno);
	}

private:
	int fd_;
};

/* GFP_KERNEL allocations and single pages can fail as well. */
void let_everything_fail()
{
	for (const char *d : { "failslab", "fail_page_alloc" }) {
		std::string dir = std::string("/sys/kernel/debug/") + d + "/";
		guest::write_file(dir + "ignore-gfp-wait", "N");
		guest::write_file(dir + "verbose", "1");
	}
	guest::write_file("/sys/kernel/debug/fail_page_alloc/ignore-gfp-highmem", "N");
	guest::write_file("/sys/kernel/debug/fail_page_alloc/min-order", "0");
}

class fault_test : public board_test {
protected:
	void SetUp() override
	{
		if (!nth.available())
			GTEST_SKIP() << "this kernel has no fault injection (/proc/thread-self/fail-nth)";
		let_everything_fail();
		board_test::SetUp();
	}

	/* Bound, both faces there, and answering: as a board that never failed. */
	void expect_sound(const std::string &after)
	{
		SCOPED_TRACE(after);
		if (!b.bound())
			b.bind();
		ASSERT_TRUE(b.bound());
		EXPECT_EQ(faces_of(b.index()), 2) << "a watchdog device and a gpiochip";
		mcu_info_s info{};
		EXPECT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
		std::uint32_t v = 2;
		EXPECT_EQ(b.pin_set(0, 1), 0);
		EXPECT_EQ(b.pin_get(0, &v), 0);
		EXPECT_EQ(v, 1u);
	}

	/*
	 * Runs op with its n-th allocation or copy failing, for n = 1, 2, ...
	 * until one runs through with nothing failed, and after(result) once
	 * each time; returns how many failures came.
	 */
	template <typename Op, typename After>
	int each_failure(Op op, After after)
	{
		int n = 1;
		for (; n <= max_nth; n++) {
			nth.arm(n);
			long ret = op();
			bool came = nth.came();
			{
				SCOPED_TRACE("failure " + std::to_string(n) + (came ? "" : " (never came)"));
				after(ret);
				if (!came) {
					EXPECT_EQ(ret, 0) << "with nothing failed";
				}
			}
			if (!came || HasFatalFailure())
				break;
		}
		EXPECT_LE(n, max_nth) << "an operation that keeps allocating";
		return n - 1;
	}

	fail_nth nth;
};

/* A bind with its n-th allocation or copy failing: bound and whole, or unbound with nothing left. */
TEST_F(fault_test, a_bind_that_fails_anywhere_leaves_nothing_and_binds_again)
{
	b.unbind();
	int came = each_failure([this] { return long(guest::write_file(b.path("bound"), "1")); },
				[this](long) {
		if (b.bound()) {
			EXPECT_NE(faces_of(b.index()), 1) << "one face of two after a bind that met a failure";
			b.unbind();
		}
		EXPECT_EQ(faces_of(b.index()), 0) << "a face of an unbound board";
	});
	EXPECT_GT(came, 0) << "a bind that allocates nothing and copies nothing";
	expect_sound("after " + std::to_string(came) + " binds that met a failure");
}

TEST_F(fault_test, an_unbind_that_fails_anywhere_leaves_a_board_bound_or_gone)
{
	int came = each_failure([this] { return long(guest::write_file(b.path("bound"), "0")); },
				[this](long ret) {
		if (ret == 0)
			EXPECT_EQ(faces_of(b.index()), 0) << "a face left after unbind";
		else
			EXPECT_TRUE(b.bound()) << "an unbind that failed (" << ret << ") yet went ahead";
		if (!b.bound())
			b.bind();
	});
	EXPECT_GT(came, 0);
	expect_sound("after unbinds that met a failure");
}

/* A command whose copy or allocation fails: -EFAULT or -ENOMEM, or done, and nothing else. */
TEST_F(fault_test, a_command_that_meets_a_failure_ends_with_a_result_and_the_board_answers)
{
	struct step {
		const char *name;
		unsigned int cmd;
		kelo_u32 w[3];
	};
	const step steps[] = {
		{ "pin set", KELO_GPIO, { KELO_GPIO_SET, 0, 1 } }, { "pin get", KELO_GPIO, { KELO_GPIO_GET, 3, 0 } },
		{ "watchdog on", KELO_WDT, { KELO_WDT_ON } }, { "watchdog off", KELO_WDT, { KELO_WDT_OFF } },
		{ "identity", KELO_MCU_INFO, {} }, { "scan", KELO_I2C_SCAN, {} },
		{ "0x114 low", KELO_REG114_LO, { 3 } }, { "0x114 high", KELO_REG114_HI, { 5 } },
	};
	for (const step &s : steps) {
		SCOPED_TRACE(s.name);
		unsigned char rec[64] = {};
		each_failure([this, &s, &rec] {
			std::memcpy(rec, s.w, sizeof(s.w));
			return b.ioctl(s.cmd, reinterpret_cast<unsigned long>(rec));
		}, [](long ret) { EXPECT_TRUE(ret == 0 || ret == -EFAULT || ret == -ENOMEM || ret == -EIO) << ret; });
		b.wdt(KELO_WDT_OFF);
	}
	expect_sound("after commands that met a failure");
}

/* A line request and a watchdog open that meet a failure end with a result; the board unbinds and binds. */
TEST_F(fault_test, the_faces_under_failures_end_with_a_result_and_the_board_comes_back)
{
	const std::string chip = face_node(b.index(), false), wdt = face_node(b.index(), true);
	ASSERT_NE(chip, "");
	ASSERT_NE(wdt, "");
	int chip_fd = open(chip.c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_GE(chip_fd, 0);
	gpio_v2_line_request req{};
	each_failure([chip_fd, &req] {
		req = {};
		req.offsets[0] = 2;
		req.num_lines = 1;
		req.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
		std::strcpy(req.consumer, "kelo-faults");
		return ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &req) < 0 ? long(-errno) : 0L;
	}, [&req](long ret) {
		EXPECT_TRUE(ret == 0 || ret == -ENOMEM || ret == -EFAULT) << ret;
		if (ret == 0) {
			gpio_v2_line_values v{ 1, 1 };
			EXPECT_EQ(ioctl(req.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &v), 0);
			close(req.fd);
		}
	});
	close(chip_fd);
	int fd = -1;
	each_failure([&wdt, &fd] {
		fd = open(wdt.c_str(), O_WRONLY | O_CLOEXEC);
		return fd < 0 ? long(-errno) : 0L;
	}, [&fd](long ret) {
		EXPECT_TRUE(ret == 0 || ret == -ENOMEM || ret == -EFAULT) << ret;
		if (fd >= 0) {
			int t = 0;
			EXPECT_EQ(ioctl(fd, WDIOC_GETTIMEOUT, &t), 0);
			EXPECT_EQ(ioctl(fd, WDIOC_KEEPALIVE, 0), 0);
			EXPECT_EQ(write(fd, "V", 1), 1);
			close(fd);
		}
	});
	b.unbind();
	EXPECT_EQ(faces_of(b.index()), 0);
	expect_sound("after the faces met failures");
}

/*
 * Allocations failing at random in this task only (make-it-fail and the
 * task filter), one in five, while the board binds, unbinds and answers.
 */
TEST_F(fault_test, binds_and_commands_while_one_allocation_in_five_fails_leave_a_sound_board)
{
	const std::string fs = "/sys/kernel/debug/failslab/";
	ASSERT_EQ(guest::write_file(fs + "task-filter", "Y"), 0);
	ASSERT_EQ(guest::write_file(fs + "interval", "1"), 0);
	ASSERT_EQ(guest::write_file(fs + "times", "-1"), 0);
	ASSERT_EQ(guest::write_file(fs + "probability", "20"), 0);
	ASSERT_EQ(guest::write_file("/proc/thread-self/make-it-fail", "1"), 0);
	for (int i = 0; i < 30; i++) {
		guest::write_file(b.path("bound"), "0");
		guest::write_file(b.path("bound"), "1");
		mcu_info_s info{};
		long ret = b.ioctl(KELO_MCU_INFO, &info);
		EXPECT_TRUE(ret == 0 || ret == -ENODEV || ret == -ENOMEM || ret == -EFAULT) << ret;
	}
	/* These writes may meet a failure too. */
	for (int i = 0; i < 100 && guest::write_file("/proc/thread-self/make-it-fail", "0") != 0; i++)
		;
	ASSERT_EQ(guest::write_file(fs + "probability", "0"), 0);
	ASSERT_EQ(guest::write_file(fs + "task-filter", "N"), 0);
	if (b.bound())
		b.unbind();
	EXPECT_EQ(faces_of(b.index()), 0);
	expect_sound("after binds with failures at random");
}

/* Last of the fault tests: kmemleak finds nothing of ours, after all of them. */
TEST_F(fault_test, kmemleak_finds_no_leak_of_either_module)
{
	const char *path = "/sys/kernel/debug/kmemleak";
	if (access(path, W_OK) != 0)
		GTEST_SKIP() << "this kernel has no kmemleak";
	/* An object is a suspect once it is 5 s old; a second scan confirms. */
	guest::sleep_ms(6000);
	ASSERT_EQ(guest::write_file(path, "scan"), 0);
	ASSERT_EQ(guest::write_file(path, "scan"), 0);
	const std::string report = guest::read_file(path);
	for (const char *mod : { "[tavo_lib_cx25821]", "[kelo_simhost]" })
		EXPECT_EQ(report.find(mod), std::string::npos) << "kmemleak:\n" << report;
}

} // namespace
