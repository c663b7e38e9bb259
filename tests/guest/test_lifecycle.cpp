// SPDX-License-Identifier: GPL-2.0
/*
 * test_lifecycle.cpp - the modules themselves: the library cannot go while
 * the host links against it; unloading and loading again writes the
 * banners; a host load that fails at a later board never had a node open;
 * commands from two CPUs at once on one board keep each register
 * read-modify-write whole.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "guest_fixture.h"

namespace {

const char lib_name[] = "tavo_lib_cx25821";
const char host_name[] = "kelo_simhost";
const char lib_path[] = "/kelo/tavo_lib_cx25821.ko";
const char host_path[] = "/kelo/kelo_simhost.ko";

/* The taint lines of the first out-of-tree load are the kernel's, not ours. */
std::vector<guest::kmsg_record> without_taint(const std::vector<guest::kmsg_record> &in)
{
	std::vector<guest::kmsg_record> out;
	for (const auto &r : in)
		if (r.text.find("taint") == std::string::npos)
			out.push_back(r);
	return out;
}

} // namespace

TEST(modules, the_library_stays_while_the_host_is_linked_and_writes_its_banners)
{
	{
		guest::kmsg log;
		EXPECT_EQ(guest::unload_module(lib_name), -EWOULDBLOCK);
		EXPECT_TRUE(guest::module_loaded(lib_name));
		EXPECT_TRUE(log.take().empty());
	}
	auto r = guest::run({ "rmmod", lib_name });
	EXPECT_NE(r.status, 0) << r.out;
	EXPECT_TRUE(guest::module_loaded(lib_name));

	ASSERT_EQ(guest::unload_module(host_name), 0);
	EXPECT_NE(access("/dev/kelo0", F_OK), 0);
	{
		guest::kmsg log;
		ASSERT_EQ(guest::unload_module(lib_name), 0);
		auto recs = log.take();
		ASSERT_EQ(recs.size(), 1u);
		EXPECT_EQ(recs[0].text, "\nkelo-z7-r10: tavo_lib_remove");
		EXPECT_EQ(recs[0].level, 4) << "no level prefix: the default level";
	}
	{
		guest::kmsg log;
		ASSERT_EQ(guest::load_module(lib_path, ""), 0);
		auto recs = without_taint(log.take());
		ASSERT_EQ(recs.size(), 2u);
		EXPECT_TRUE(std::regex_match(recs[0].text,
					     std::regex("Build TAVO_LIB [A-Z][a-z]{2} [ 123][0-9] [0-9]{4} "
							"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
			<< guest::escape(recs[0].text);
		EXPECT_EQ(recs[0].level, 4);
		EXPECT_EQ(recs[1].text, "kelo-z7 r10 tavo lib version " KELO_VERSION " loaded");
		EXPECT_EQ(recs[1].level, 6) << "the <6> prefix is the record's level";
	}
	{
		guest::kmsg log;
		ASSERT_EQ(guest::load_module(host_path, "boards=2"), 0);
		auto texts = log.take_texts();
		EXPECT_EQ(texts.size(), 10u) << "each bind reads and logs the controller: "
					     << guest::show(texts);
	}
	guest::board b0(0), b1(1);
	EXPECT_TRUE(b0.bound());
	EXPECT_TRUE(b1.bound());
	EXPECT_EQ(b0.rec("board_id"), 7);
	EXPECT_EQ(b1.rec("board_id"), 8);
}

/*
 * A host whose setup of board 1 fails at load (fail_board), a second after
 * it began (fail_delay_ms): board 0 is set up and bound meanwhile, and the
 * failed load frees it, so no process may have opened its node or its
 * debugfs files by then (a file open across a failed load would be closed
 * into the freed module). Both come after every board is set up.
 */
TEST(modules, a_load_that_fails_at_a_later_board_never_had_a_node_open)
{
	ASSERT_EQ(guest::unload_module(host_name), 0);
	guest::kmsg log;
	std::atomic<bool> loading{ true };
	int load_ret = 0;
	std::thread loader([&] {
		load_ret = guest::load_module(host_path, "boards=2 fail_board=1 fail_delay_ms=1000");
		loading = false;
	});
	int opened = 0, debugfs_seen = 0;
	while (loading) {
		int fd = ::open(KELO_SIMHOST_DEVICE "0", O_RDWR);
		if (fd >= 0) {
			opened++;
			::close(fd);
		}
		if (access(KELO_SIMHOST_DEBUGFS "/board0/bound", F_OK) == 0)
			debugfs_seen++;
		guest::sleep_ms(5);
	}
	loader.join();
	EXPECT_EQ(load_ret, -EIO);
	/* Each bind reads the controller: board 0's (id 7) came before board 1's. */
	auto texts = log.take_texts();
	auto at = [&](const char *t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
	EXPECT_LT(at("board_id = 7"), at("board_id = 8")) << "board 0 was set up while board 1 failed: "
							  << guest::show(texts);
	EXPECT_LT(at("board_id = 8"), static_cast<long>(texts.size())) << guest::show(texts);
	EXPECT_EQ(opened, 0) << "/dev/kelo0 was opened during a load that then failed";
	EXPECT_EQ(debugfs_seen, 0) << "board 0's debugfs files were there during a load that then failed";
	EXPECT_NE(access(KELO_SIMHOST_DEVICE "0", F_OK), 0);
	EXPECT_FALSE(guest::module_loaded(host_name));

	ASSERT_EQ(guest::load_module(host_path, "boards=2"), 0);
	EXPECT_TRUE(guest::board(0).bound());
	EXPECT_TRUE(guest::board(1).bound());
}

TEST(concurrency, register_commands_from_two_cpus_stay_whole)
{
	guest::board b(0);
	b.reset();
	ASSERT_GE(sysconf(_SC_NPROCESSORS_ONLN), 2) << "the guest runs with -smp 2";
	b.set_reg(0x114, 0);
	b.clear_xfers();

	/* Kicking and pin commands run meanwhile on the same board. */
	ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
	constexpr int rounds = 200;
	auto writer = [](unsigned cmd, int offset) {
		guest::board own(0);
		for (int i = 0; i < rounds; i++) {
			std::uint32_t value = std::uint32_t((i + offset) % 9);
			EXPECT_EQ(own.ioctl(cmd, &value), 0);
		}
	};
	auto pins = [] {
		guest::board own(0);
		for (int i = 0; i < rounds; i++)
			EXPECT_EQ(own.pin_set(0, std::uint32_t(i & 1)), 0);
	};
	std::thread lo(writer, KELO_REG114_LO, 0), hi(writer, KELO_REG114_HI, 4), pin(pins);
	lo.join();
	hi.join();
	pin.join();
	ASSERT_EQ(b.wdt(KELO_WDT_NOKICK), 0);

	/* Every write follows the read of its own command, and keeps what that read saw. */
	auto x = b.xfers();
	ASSERT_EQ(x.size(), 4u * rounds);
	for (std::size_t i = 0; i < x.size(); i += 2) {
		SCOPED_TRACE("transfer " + std::to_string(i));
		ASSERT_EQ(x[i].num, 2) << "a read";
		ASSERT_EQ(x[i + 1].num, 1) << "then its write";
		const auto &r = x[i].msgs[1].data;
		const auto &w = x[i + 1].msgs[0].data;
		ASSERT_EQ(r.size(), 4u);
		ASSERT_EQ(w.size(), 6u);
		std::uint32_t before = std::uint32_t(r[0] | r[1] << 8 | r[2] << 16 | std::uint32_t(r[3]) << 24);
		std::uint32_t after = std::uint32_t(w[2] | w[3] << 8 | w[4] << 16 | std::uint32_t(w[5]) << 24);
		bool lo_write = (after & ~0x0000000fu) == (before & 0xffffff70u);
		bool hi_write = (after & ~0x000f0000u) == (before & 0xff70ffffu);
		EXPECT_TRUE(lo_write || hi_write)
			<< std::hex << "read " << before << " wrote " << after;
	}
	std::uint32_t last_lo = (rounds - 1) % 9, last_hi = (rounds - 1 + 4) % 9;
	EXPECT_EQ(b.reg(0x114), last_lo | last_hi << 16);
	b.reset();
}
