// SPDX-License-Identifier: GPL-2.0
/*
 * test_host.cpp - the simulated host module itself, where its behaviour is
 * its own rather than the library's: the answer to commands of other
 * types, the bounds of its debug knobs, the I2C contract its adapter keeps
 * for i2c-dev users under the board's faults, the records it zero-fills,
 * the waits a killed process leaves at once, and 32-bit callers.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "guest_fixture.h"

namespace {

std::string hex(unsigned long long v)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "0x%llx", v);
	return buf;
}

using host_test = board_test;

/* ---- commands that are not the library's ---- */

TEST_F(host_test, commands_of_other_types_get_enotty_without_reaching_the_library)
{
	struct row {
		unsigned long cmd;
		const char *what;
	};
	constexpr row rows[] = {
		{ 0x5401, "TCGETS, as isatty() asks" },
		{ 0x40046a01, "KELO_WDT's layout with type 'j'" },
		{ 0x40046b01, "KELO_WDT's layout with the host's own type 'k'" },
		{ 0xffffffff, "every bit set" },
		{ 0, "zero" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(hex(r.cmd) + " (" + r.what + ")");
		std::uint32_t arg[4] = { 1, 2, 3, 4 };
		std::uint64_t seq = b.pin_seq();
		guest::kmsg log;
		EXPECT_EQ(b.ioctl(r.cmd, arg), -ENOTTY);
		EXPECT_EQ(log.take_texts(), std::vector<std::string>{});
		EXPECT_EQ(arg[0], 1u);
		EXPECT_EQ(arg[3], 4u);
		EXPECT_TRUE(b.xfers().empty());
		EXPECT_TRUE(b.pins_since(seq).empty());
	}
	EXPECT_EQ(b.ioctl(KELO_SIMHOST_NOP, 0ul), 0) << "the host's own command still answers";
}

TEST_F(host_test, isatty_on_the_device_says_no_and_logs_nothing)
{
	std::string node = KELO_SIMHOST_DEVICE "0";
	int fd = ::open(node.c_str(), O_RDWR);
	ASSERT_GE(fd, 0) << node;
	guest::kmsg log;
	errno = 0;
	EXPECT_EQ(::isatty(fd), 0);
	EXPECT_EQ(errno, ENOTTY);
	EXPECT_EQ(log.take_texts(), std::vector<std::string>{});
	::close(fd);
}

/* ---- 32-bit callers ---- */

/* EI_CLASS of an ELF file: 1 for 32 bits, 2 for 64; -1 if it is none. */
int elf_class(const std::string &path)
{
	std::string head = guest::read_file(path).substr(0, 5);
	return head.size() == 5 && head.compare(0, 4, "\x7f" "ELF") == 0 ? head[4] : -1;
}

/*
 * Whether the kernel runs 32-bit programs at all (IA32_EMULATION): Debian's
 * do, the debug kernels, built up from tinyconfig, do not. Asked of the
 * kernel itself, by an exec that does not fall back to the shell.
 */
bool kernel_runs(const std::string &prog)
{
	pid_t child = ::fork();
	if (child == 0) {
		int null = ::open("/dev/null", O_WRONLY);
		::dup2(null, STDERR_FILENO);
		char *const argv[] = { const_cast<char *>(prog.c_str()), nullptr };
		::execv(prog.c_str(), argv);
		::_exit(errno == ENOEXEC ? 126 : 127);
	}
	int status = 0;
	::waitpid(child, &status, 0);
	return !(WIFEXITED(status) && WEXITSTATUS(status) == 126);
}

/*
 * kelo_compat32 (compat32.c) sends every command from a 32-bit process:
 * through the kernel's compat ioctl path it must meet what a 64-bit caller
 * meets, and reach the board the same way. Register 0x114 starts at 0;
 * pin 11 is line 8, pin 1 line 21.
 */
TEST_F(host_test, a_32_bit_program_reaches_every_command_as_a_64_bit_one)
{
	const std::string prog = "/usr/bin/kelo_compat32";
	ASSERT_EQ(elf_class(prog), 1) << prog << " is a 32-bit program";
	if (!kernel_runs(prog))
		GTEST_SKIP() << "this kernel does not run 32-bit programs (no IA32_EMULATION)";
	mcu_info_s info{};
	std::uint32_t found = 0;
	ASSERT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	ASSERT_EQ(b.ioctl(KELO_I2C_SCAN, &found), 0);
	b.set_reg(0x114, 0);
	b.set_levels(b.levels() | (1u << 8));

	program_result r = guest::run({ prog, KELO_SIMHOST_DEVICE "0", "info", "scan", "set:1:1",
					"get:11", "wdt:98", "lo:3", "hi:5", "nop", "tty", "null" });
	ASSERT_EQ(r.status, 0) << r.out;
	const std::map<std::string, std::string> want = {
		{ "info", "0 " + std::to_string(info.version) + " " + std::to_string(info.reversion) +
				  " " + std::to_string(info.card_id) + " " + std::to_string(info.board_id) },
		{ "scan", "0 " + std::to_string(found) },
		{ "set:1:1", "0" },
		{ "get:11", "0 1" },
		{ "wdt:98", "0" },
		{ "lo:3", "0" },
		{ "hi:5", "0" },
		{ "nop", "0" },
		{ "tty", std::to_string(-ENOTTY) },
		{ "null", std::to_string(-EFAULT) },
	};
	EXPECT_EQ(guest::parse_kv(r.out), want) << r.out;
	EXPECT_EQ(b.levels() & (1u << 21), 1u << 21) << "pin 1 driven high";
	EXPECT_EQ(b.rec("wdt_flag"), 1) << "kicking on";
	EXPECT_EQ(b.reg(0x114), 0x00050003u) << std::hex << "differs in " << (b.reg(0x114) ^ 0x00050003u);
}

/* ---- debug knobs ---- */

TEST_F(host_test, the_setpin_delay_is_bounded)
{
	const std::string knob = b.path("setpin_delay_ms");
	const std::string max = std::to_string(KELO_SIMHOST_SETPIN_DELAY_MAX_MS);
	struct row {
		std::string value;
		int ret;
		std::string after;
	};
	const row rows[] = {
		{ max, 0, max + "\n" },
		{ std::to_string(KELO_SIMHOST_SETPIN_DELAY_MAX_MS + 1), -EINVAL, max + "\n" },
		{ "4294967295", -EINVAL, max + "\n" },
		{ "4294967296", -ERANGE, max + "\n" },
		{ "-1", -EINVAL, max + "\n" },
		{ "soon", -EINVAL, max + "\n" },
		{ "0", 0, "0\n" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE("write \"" + r.value + "\"");
		EXPECT_EQ(guest::write_file(knob, r.value), r.ret);
		EXPECT_EQ(guest::read_file(knob), r.after);
	}
}

TEST_F(host_test, faults_are_parsed_against_the_board_models_table)
{
	const std::string late_max = std::to_string(KELO_SIMHOST_LATE_REPLY_MAX_US);
	struct row {
		std::string line;
		int ret;
		std::string listed;	/* the faults file afterwards */
	};
	const row rows[] = {
		{ "no_answer 0x44 0", 0, "no_answer 0x44 0 0\n" },
		{ "noanswer 0x44 0 3", 0, "no_answer 0x44 0 3\n" },
		{ "short 0x78 1", 0, "short_reply 0x78 1 0\n" },
		{ "short_reply 0x78 0", 0, "short_reply 0x78 0 0\n" },
		{ "result 0x44 -110 2", 0, "result 0x44 -110 2\n" },
		{ "late_reply 0 " + late_max, 0, "late_reply 0xffff " + late_max + " 0\n" },
		{ "late 0 25000", 0, "late_reply 0xffff 25000 0\n" },
		{ "late_reply 0 " + std::to_string(KELO_SIMHOST_LATE_REPLY_MAX_US + 1), -EINVAL, "" },
		{ "late_reply 0 -1", -EINVAL, "" },
		{ "short_reply 0x78 -1", -EINVAL, "" },
		{ "no_answer 0x44 0 -1", -EINVAL, "" },
		{ "none 0x44 0", -EINVAL, "" },
		{ "noreply 0x44 0", -EINVAL, "" },
		{ "No_answer 0x44 0", -EINVAL, "" },
		{ "no_answer 0x10000 0", -EINVAL, "" },
		{ "no_answer 0x44", -EINVAL, "" },
	};
	for (const row &r : rows) {
		SCOPED_TRACE("write \"" + r.line + "\"");
		b.clear_faults();
		EXPECT_EQ(guest::write_file(b.path("faults"), r.line), r.ret);
		EXPECT_EQ(guest::read_file(b.path("faults")), r.listed);
	}
	b.clear_faults();
	EXPECT_EQ(b.mcu()["reply_delay_us"], std::to_string(KELO_SIMHOST_MCU_REPLY_US))
		<< "clear takes back a late reply too";
}

/* ---- the adapter and i2c-dev ---- */

/* An I2C_RDWR on the board's bus: the count of messages done, or -errno. */
int rdwr(int fd, std::vector<i2c_msg> &msgs)
{
	i2c_rdwr_ioctl_data data = { msgs.data(), static_cast<__u32>(msgs.size()) };
	int ret = ::ioctl(fd, I2C_RDWR, &data);
	return ret < 0 ? -errno : ret;
}

TEST_F(host_test, i2c_dev_users_get_the_i2c_contract_under_every_fault)
{
	std::string node = "/dev/i2c-" + std::to_string(b.i2c_bus());
	int fd = ::open(node.c_str(), O_RDWR);
	ASSERT_GE(fd, 0) << node << ": " << std::strerror(errno);
	struct row {
		const char *fault;	/* nullptr: none */
		__u16 read_len;
		int ret;
	};
	const row rows[] = {
		{ nullptr, 4, 2 },
		{ nullptr, 8, -EPROTO },	/* the register block has 4 bytes to give */
		{ "short_reply 0x44 2", 4, -EPROTO },
		{ "short_reply 0x44 0", 4, -EPROTO },
		{ "short_reply 0x44 4", 4, 2 },
		{ "no_answer 0x44 0", 4, -ENXIO },
		{ "result 0x44 -110", 4, -ETIMEDOUT },
		{ "result 0x44 -4095", 4, -4095 },
		{ "result 0x44 -4096", 4, -EIO },
		{ "result 0x44 -2147483648", 4, -EIO },
		{ "result 0x44 1", 4, -EIO },
		{ "result 0x44 2", 4, -EIO },
		{ "result 0x44 3", 4, -EIO },
		{ "result 0x44 0", 4, 0 },
	};
	b.set_reg(0x114, 0x12345678);
	for (const row &r : rows) {
		SCOPED_TRACE(std::string(r.fault ? r.fault : "no fault") + ", read of " +
			     std::to_string(r.read_len));
		b.clear_faults();
		if (r.fault) {
			b.add_fault(r.fault);
		}
		b.clear_xfers();
		__u8 pointer[2] = { 0x01, 0x14 };
		std::vector<__u8> value(r.read_len, 0xee);
		std::vector<i2c_msg> msgs = {
			{ regblock_addr7, 0, 2, pointer },
			{ regblock_addr7, I2C_M_RD, r.read_len, value.data() },
		};
		EXPECT_EQ(rdwr(fd, msgs), r.ret);
		if (r.ret == 2) {
			EXPECT_EQ(value, (std::vector<__u8>{ 0x78, 0x56, 0x34, 0x12 }));
		}
		auto x = b.xfers();
		ASSERT_EQ(x.size(), 1u);
		EXPECT_EQ(x[0].result, r.ret) << "the log shows what the caller got";
	}
	::close(fd);
}

TEST_F(host_test, the_library_meets_a_short_reply_as_the_board_makes_it)
{
	b.set_reg(0x114, 0x12345678);
	b.add_fault("short_reply 0x44 2");
	std::uint32_t value = 3;
	b.ioctl(KELO_REG114_LO, &value);	/* its result is the library's business */
	auto x = b.xfers();
	ASSERT_FALSE(x.empty());
	ASSERT_EQ(x[0].msgs.size(), 2u);
	EXPECT_EQ(x[0].msgs[1].flags, unsigned(I2C_M_RD));
	EXPECT_EQ(x[0].result, 2) << "not strict: the read succeeds with 2 bytes delivered";
	EXPECT_EQ(x[0].msgs[1].delivered, 2u);
}

/* ---- records ---- */

TEST_F(host_test, zero_record_gives_back_a_board_never_bound)
{
	const std::string knob = b.path("zero_record");
	mcu_info_s info = {};
	ASSERT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	ASSERT_EQ(b.rec("board_id"), 7);

	EXPECT_EQ(guest::write_file(knob, "1"), -EBUSY) << "bound";
	EXPECT_EQ(b.rec("board_id"), 7);

	b.unbind();
	for (const char *bad : { "0", "2", "yes", "" }) {
		SCOPED_TRACE(std::string("write \"") + bad + "\"");
		EXPECT_EQ(guest::write_file(knob, bad), -EINVAL);
		EXPECT_EQ(b.rec("board_id"), 7);
	}
	EXPECT_EQ(guest::write_file(knob, "1"), 0);
	auto rec = b.record();
	for (const char *key : { "bus_record", "wdt_flag", "wdt_tog", "version", "reversion",
				 "card_id", "board_id", "client_flags" })
		EXPECT_EQ(std::stoll(rec[key], nullptr, 0), 0) << key << "=" << rec[key];
	EXPECT_EQ(std::stoul(rec["i2c_period"], nullptr, 16), host_period) << "the bus record as bind needs it";
	EXPECT_EQ(std::stoul(rec["client_addr"], nullptr, 16), regblock_addr7);
	EXPECT_EQ(rec["bound"], "0");

	b.bind();
	info = {};
	EXPECT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	EXPECT_EQ(info.board_id, 7u) << "the board binds again from zero";
}

TEST_F(host_test, an_unbound_board_is_answered_by_the_host_by_default)
{
	EXPECT_EQ(guest::read_file(b.path("forward_unbound")), "N\n") << "the default";
	b.unbind();
	guest::kmsg log;
	std::uint32_t mode = KELO_WDT_KICK;
	EXPECT_EQ(b.ioctl(KELO_WDT, &mode), -ENODEV);
	EXPECT_EQ(log.take_texts(), std::vector<std::string>{});
	EXPECT_EQ(b.rec("wdt_flag"), 0);
}

/* ---- killable waits ---- */

/*
 * A command waits for the host's bind lock while an unbind holds it, and
 * the unbind waits for a tick that sits in the set-pin delay. Killing the
 * waiting process ends its wait at once, long before the unbind returns.
 */
TEST_F(host_test, a_command_waiting_behind_an_unbind_dies_when_killed)
{
	b.set_setpin_delay_ms(KELO_SIMHOST_SETPIN_DELAY_MAX_MS);
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	for (int i = 0; i < 100 && b.rec("in_setpin") == 0; i++)
		guest::sleep_ms(20);
	ASSERT_EQ(b.rec("in_setpin"), 1) << "a tick sits in the set-pin delay";

	std::atomic<bool> unbound{ false };
	std::thread unbinder([&] {
		EXPECT_EQ(guest::write_file(b.path("bound"), "0"), 0);
		unbound = true;
	});
	guest::sleep_ms(200);	/* the unbind takes the bind lock and waits for the tick */

	pid_t child = ::fork();
	if (child == 0) {
		int fd = ::open(KELO_SIMHOST_DEVICE "0", O_RDWR);
		std::uint32_t mode = KELO_WDT_NOKICK;
		::ioctl(fd, KELO_WDT, &mode);
		::_exit(0);
	}
	ASSERT_GT(child, 0);
	guest::sleep_ms(200);
	int status = 0;
	EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the command waits behind the unbind";
	ASSERT_EQ(::kill(child, SIGKILL), 0);
	EXPECT_EQ(::waitpid(child, &status, 0), child);
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
	EXPECT_FALSE(unbound) << "the killed process left before the unbind returned";

	unbinder.join();
	EXPECT_TRUE(unbound);
	b.set_setpin_delay_ms(0);
}

} // namespace
