// SPDX-License-Identifier: GPL-2.0
/*
 * test_commands.cpp - the watchdog modes, controller information, bus scan,
 * register 0x114 and unknown commands through /dev/kelo0, checked against
 * the board's bus traffic (debugfs xfers) and the kernel log.
 */
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

#include "guest_fixture.h"

namespace {

// The format must hold exactly one conversion, of the ll size, because the value is passed as
// unsigned long long. Text beyond 95 characters is cut off.
std::string hexfmt(const char *f, unsigned long long v)
{
	char buf[96];
	std::snprintf(buf, sizeof(buf), f, v);
	return buf;
}

// Least significant byte first, by shifts and so whatever the byte order of the machine:
// 0xffffff78 gives 78 ff ff ff.
std::vector<std::uint8_t> le32(std::uint32_t v)
{
	return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
		 std::uint8_t(v >> 24) };
}

/* The five lines of get_mcu_info, in its order. */
std::vector<std::string> mcu_lines(unsigned version, unsigned reversion,
				   unsigned board_id, unsigned card_id)
{
	// The first record is an empty text; it is one of the five and must stay, since same_lines
	// compares by position.
	return { "", "version = " + std::to_string(version),
		 "reversion = " + std::to_string(reversion),
		 "board_id = " + std::to_string(board_id),
		 "card_id = " + std::to_string(card_id) };
}

/* The record as copied out: version, reversion, board_id, card_id. */
void expect_info(const mcu_info_s &info, unsigned version, unsigned reversion,
		 unsigned board_id, unsigned card_id)
{
	// EXPECT, not ASSERT, so that one wrong field does not hide the state of the other three.
	EXPECT_EQ(info.version, version);
	EXPECT_EQ(info.reversion, reversion);
	EXPECT_EQ(info.board_id, board_id);
	EXPECT_EQ(info.card_id, card_id);
}

/* A request frame then a 4-byte read, for each controller register in turn. */
void expect_mcu_reads(const std::vector<guest::xfer> &x, std::size_t first,
		      const std::vector<std::uint8_t> &regs)
{
	// Guards the indexing below: three registers from first = 0 need six transfers. A failed
	// ASSERT leaves only this helper, and the calling test goes on.
	ASSERT_GE(x.size(), first + 2 * regs.size());
	for (std::size_t i = 0; i < regs.size(); i++) {
		SCOPED_TRACE("controller register " + std::to_string(regs[i]));
		// Requests and replies alternate: with first = 0, the second register (i = 1) has its
		// request at x[2] and its reply at x[3].
		const guest::xfer &req = x[first + 2 * i];
		const guest::xfer &reply = x[first + 2 * i + 1];
		ASSERT_EQ(req.num, 1);
		ASSERT_EQ(reply.num, 1);
		EXPECT_EQ(req.msgs[0].addr, mcu_addr7);
		EXPECT_EQ(req.msgs[0].flags, 0u);
		// The request is five bytes, the register number and four zeros, the same shape as a
		// watchdog frame.
		EXPECT_EQ(req.msgs[0].data, (std::vector<std::uint8_t>{ regs[i], 0, 0, 0, 0 }));
		EXPECT_EQ(req.period, mcu_period);
		EXPECT_EQ(reply.msgs[0].addr, mcu_addr7);
		EXPECT_EQ(reply.msgs[0].flags, 1u);
		EXPECT_EQ(reply.msgs[0].len, 4u);
		EXPECT_EQ(reply.period, mcu_period);
		/* The library sleeps at least 20 ms, on the clock of these times. */
		EXPECT_GE(reply.time_us - req.time_us, 20000u);
	}
}

/* The 130 lines of a scan on a bus where only 'found' answer, with result 1. */
std::vector<std::string> scan_lines(const std::vector<unsigned> &found, int err)
{
	std::vector<std::string> out;
	// Addresses are printed in 8-bit form, hence even ones from 0 to 0xfe, 128 in all. Each has
	// one line and a found one has a second: two devices give 130 lines, one gives 129, none gives
	// 128.
	for (unsigned a = 0; a <= 0xfe; a += 2) {
		bool hit = false;
		for (unsigned f : found)
			hit |= f == a;
		if (hit) {
			// The width of 2 pads with a space, not a zero, so address 4 prints as "0x 4". The
			// trailing space is part of the expected text too.
			out.push_back(hexfmt("\nWM addr 0x%2llx ,ret= 1 ", a));
			out.push_back(hexfmt("Find 0x%llx dev", a));
		} else {
			// Formatted here rather than by hexfmt, which takes a single value; this line has both
			// the address and the error.
			char buf[64];
			std::snprintf(buf, sizeof(buf), "\nWM addr 0x%2x  ERR= %d", a, err);
			out.push_back(buf);
		}
	}
	return out;
}

/* An address the kernel must refuse: unmapped, NULL, or the kernel's own. */
struct bad_address {
	const char *name;
	unsigned long addr;
};

// Maps a page and gives it back, which yields an address in the user range with nothing behind it,
// unlike NULL or a kernel address.
unsigned long unmapped_address()
{
	void *p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	::munmap(p, 4096);
	return reinterpret_cast<unsigned long>(p);
}

} // namespace

/* ---- KELO_WDT ---- */

using wdt_test = board_test;

TEST_F(wdt_test, modes_switch_kicking_and_tell_the_controller)
{
	// Each mode runs from both states of the flag, so a mode that toggled it, or left it alone,
	// would fail one of its two rows. Modes 1 and 2 also send a frame; 98 and 99 change the flag
	// alone.
	struct {
		std::uint32_t mode;
		int flag_before, flag_after;
		int code;	/* controller frame code, 0: none */
	} rows[] = {
		{ 1, 0, 1, 1 }, { 1, 1, 1, 1 }, { 2, 1, 0, 2 }, { 2, 0, 0, 2 },
		{ 98, 0, 1, 0 }, { 98, 1, 1, 0 }, { 99, 1, 0, 0 }, { 99, 0, 0, 0 },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE("mode " + std::to_string(row.mode) + " from flag " +
			     std::to_string(row.flag_before));
		// Brings the flag to the row's starting state. The transfer record is cleared, the counter
		// read and the log opened only after this, so the checks see the tested mode alone.
		ASSERT_EQ(b.wdt(row.flag_before ? KELO_WDT_KICK : KELO_WDT_NOKICK), 0);
		b.clear_xfers();
		// The controller's counter runs on from row to row, so the check below is for one more
		// than this value, not for a fixed number.
		long long commands = std::stoll(b.mcu()["wdt_commands"]);
		guest::kmsg log;

		EXPECT_EQ(b.wdt(row.mode), 0);
		EXPECT_EQ(b.rec("wdt_flag"), row.flag_after);
		EXPECT_TRUE(log.take_texts().empty());
		auto x = b.xfers();
		// Without a frame there is no transfer to look at, and x[0] below would not exist.
		if (!row.code) {
			EXPECT_TRUE(x.empty());
			continue;
		}
		ASSERT_EQ(x.size(), 1u);
		EXPECT_EQ(x[0].num, 1);
		EXPECT_EQ(x[0].result, 1);
		EXPECT_EQ(x[0].msgs[0].addr, mcu_addr7);
		EXPECT_EQ(x[0].msgs[0].flags, 0u);
		EXPECT_EQ(x[0].msgs[0].data,
			  (std::vector<std::uint8_t>{ std::uint8_t(row.code), 0, 0, 0, 0 }));
		EXPECT_EQ(x[0].client_flags, 0u);
		EXPECT_EQ(x[0].period, mcu_period);
		EXPECT_EQ(b.rec("i2c_period"), host_period) << "the host's clock period is put back";
		auto mcu = b.mcu();
		EXPECT_EQ(mcu["wdt_on"], row.code == 1 ? "1" : "0");
		EXPECT_EQ(std::stoll(mcu["wdt_commands"]), commands + 1);
	}
	EXPECT_EQ(b.wdt(KELO_WDT_OFF), 0);
}

TEST_F(wdt_test, other_modes_are_logged_and_change_nothing)
{
	for (int flag : { 0, 1 }) {
		// The values next to the accepted modes 1, 2, 98 and 99, and the largest 32-bit one. Both
		// flag states are tried because a mode that wrongly cleared the flag would go unseen from
		// 0.
		for (std::uint32_t mode : { 0u, 3u, 97u, 100u, 0xffffffffu }) {
			SCOPED_TRACE("mode " + std::to_string(mode) + " flag " + std::to_string(flag));
			ASSERT_EQ(b.wdt(flag ? KELO_WDT_KICK : KELO_WDT_NOKICK), 0);
			b.clear_xfers();
			guest::kmsg log;
			EXPECT_EQ(b.wdt(mode), 0);
			EXPECT_EQ(log.take_texts(),
				  std::vector<std::string>{ hexfmt("KELO_WDT not support cmd 0x%llx ", mode) });
			EXPECT_EQ(b.rec("wdt_flag"), flag);
			EXPECT_TRUE(b.xfers().empty());
		}
	}
}

/* ---- KELO_MCU_INFO ---- */

using mcu_test = board_test;

TEST_F(mcu_test, reads_the_three_registers_logs_and_copies_out)
{
	guest::kmsg log;
	// Filled with a value that no expected answer has, so a field that is never copied out shows
	// up.
	mcu_info_s info = { 0xee, 0xee, 0xee, 0xee };
	EXPECT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	expect_info(info, 1, 5, 7, 3);
	EXPECT_TRUE(guest::same_lines(log.take_texts(), mcu_lines(1, 5, 7, 3)));

	auto x = b.xfers();
	ASSERT_EQ(x.size(), 6u);
	expect_mcu_reads(x, 0, { 0x11, 0x10, 0x12 });
	// Version and reversion share one reply: byte 0 is 1 and byte 1 is 5. The board and card ids
	// are byte 0 of the other two replies.
	EXPECT_EQ(x[1].msgs[0].data, (std::vector<std::uint8_t>{ 0x01, 0x05, 0, 0 }));
	EXPECT_EQ(x[3].msgs[0].data, (std::vector<std::uint8_t>{ 7, 0, 0, 0 }));
	EXPECT_EQ(x[5].msgs[0].data, (std::vector<std::uint8_t>{ 3, 0, 0, 0 }));
	EXPECT_EQ(b.rec("i2c_period"), host_period);
}

TEST_F(mcu_test, a_silent_controller_gives_zeros_and_success)
{
	b.add_fault("late_reply 0 1000000");
	guest::kmsg log;
	mcu_info_s info = { 0xee, 0xee, 0xee, 0xee };
	EXPECT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	// The zeros replace the caller's 0xee bytes, so they are copied out and not merely left over.
	// The ioctl's result alone does not tell this case from a good read.
	expect_info(info, 0, 0, 0, 0);
	EXPECT_TRUE(guest::same_lines(log.take_texts(), mcu_lines(0, 0, 0, 0)));
	EXPECT_EQ(b.rec("board_id"), 0);
}

TEST_F(mcu_test, a_reply_that_delivers_nothing_leaves_the_previous_bytes)
{
	/* Request and reply of register 0x11 pass; the controller then goes silent. */
	b.add_fault("no_answer 0x78 0 2");
	guest::kmsg log;
	mcu_info_s info = {};
	EXPECT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	// The first reply leaves 01 05 00 00 behind. The later reads deliver nothing, so byte 0 of
	// those old contents, 1, is taken for both board_id and card_id in place of 7 and 3.
	expect_info(info, 1, 5, 1, 1);
	EXPECT_TRUE(guest::same_lines(log.take_texts(), mcu_lines(1, 5, 1, 1)));
}

TEST_F(mcu_test, a_failed_copy_out_comes_after_the_read)
{
	// Brings the library's record to zeros first. A board_id of 7 after the first refused address
	// can then only come from that ioctl's own read.
	b.add_fault("late_reply 0 1000000");
	mcu_info_s info = {};
	ASSERT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
	ASSERT_EQ(b.rec("board_id"), 0);
	b.clear_faults();
	b.clear_xfers();

	for (unsigned long addr : { 0ul, unmapped_address(), 0xffffffff81000000ul }) {
		SCOPED_TRACE(addr);
		guest::kmsg log;
		EXPECT_EQ(b.ioctl(KELO_MCU_INFO, addr), res_efault);
		EXPECT_TRUE(guest::same_lines(log.take_texts(), mcu_lines(1, 5, 7, 3)));
		EXPECT_EQ(b.rec("board_id"), 7) << "the record was refreshed all the same";
	}
	// Three addresses with six transfers each: a refused copy does not shorten the read.
	EXPECT_EQ(b.xfers().size(), 18u);
}

/* ---- KELO_I2C_SCAN ---- */

using scan_test = board_test;

TEST_F(scan_test, probes_every_even_address_and_counts_the_answers)
{
	guest::kmsg log;
	// A preset that is no possible count, to tell a stored result from an untouched variable.
	std::uint32_t count = 0xeeeeeeee;
	EXPECT_EQ(b.ioctl(KELO_I2C_SCAN, &count), 0);
	EXPECT_EQ(count, 2u);	/* the register block at 0x88 and the controller at 0xf0 */
	EXPECT_TRUE(guest::same_lines(log.take_texts(), scan_lines({ 0x88, 0xf0 }, -6)));

	auto x = b.xfers();
	ASSERT_EQ(x.size(), 128u);
	for (unsigned i = 0; i < 128; i++) {
		SCOPED_TRACE("probe " + std::to_string(i));
		ASSERT_EQ(x[i].num, 1);
		// The bus carries 7-bit addresses while the log prints them doubled: probe 0x44 is logged
		// as 0x88, and probe 0x78 as 0xf0.
		EXPECT_EQ(x[i].msgs[0].addr, i);
		EXPECT_EQ(x[i].msgs[0].flags, 1u);
		// A probe is a read of no bytes, so only the acknowledgement of the address matters.
		EXPECT_EQ(x[i].msgs[0].len, 0u);
		EXPECT_EQ(x[i].client_flags, 1u);
	}
}

TEST_F(scan_test, a_device_that_does_not_answer_is_not_counted)
{
	// The fault takes the 7-bit address, so the device missing from the expected lines is 0x88.
	b.add_fault("no_answer 0x44 0");
	guest::kmsg log;
	std::uint32_t count = 0;
	EXPECT_EQ(b.ioctl(KELO_I2C_SCAN, &count), 0);
	EXPECT_EQ(count, 1u);
	EXPECT_TRUE(guest::same_lines(log.take_texts(), scan_lines({ 0xf0 }, -6)));
}

TEST_F(scan_test, a_transfer_result_of_zero_is_no_answer)
{
	// Every transfer now returns 0, which is neither an error nor the one completed message that
	// counts as an answer. The log line still says ERR, with 0 behind it.
	b.add_fault("result 0xffff 0");
	guest::kmsg log;
	std::uint32_t count = 0xeeeeeeee;
	EXPECT_EQ(b.ioctl(KELO_I2C_SCAN, &count), 0);
	EXPECT_EQ(count, 0u);
	EXPECT_TRUE(guest::same_lines(log.take_texts(), scan_lines({}, 0)));
}

TEST_F(scan_test, a_failed_copy_out_comes_after_all_probes)
{
	guest::kmsg log;
	EXPECT_EQ(b.ioctl(KELO_I2C_SCAN, 0ul), res_efault);
	EXPECT_TRUE(guest::same_lines(log.take_texts(), scan_lines({ 0x88, 0xf0 }, -6)));
	// The full number of probes shows that the NULL pointer is noticed only when the count is
	// stored.
	EXPECT_EQ(b.xfers().size(), 128u);
}

/* ---- KELO_REG114_LO and KELO_REG114_HI ---- */

using reg114_test = board_test;

TEST_F(reg114_test, sets_the_field_and_clears_the_bit_above_it)
{
	// LO replaces bits 0 to 3 and clears bit 7; HI does the same with bits 16 to 19 and bit 23.
	// Bits between keep their value: 0xff with LO 2 gives 0x72, and 0x12f45678 with HI 0 turns the
	// byte f4 into 70.
	struct {
		unsigned cmd;
		std::uint32_t start, value, expect;
	} rows[] = {
		{ KELO_REG114_LO, 0xffffffff, 8, 0xffffff78 },
		{ KELO_REG114_LO, 0x000000ff, 2, 0x00000072 },
		{ KELO_REG114_LO, 0x12345680, 0, 0x12345600 },
		{ KELO_REG114_LO, 0xa5a5a5a5, 5, 0xa5a5a525 },
		{ KELO_REG114_HI, 0xffffffff, 3, 0xff73ffff },
		{ KELO_REG114_HI, 0x00ff0000, 2, 0x00720000 },
		{ KELO_REG114_HI, 0x12f45678, 0, 0x12705678 },
		{ KELO_REG114_HI, 0x00000000, 8, 0x00080000 },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(hexfmt("cmd %llx", row.cmd) + hexfmt(" start %llx", row.start) +
			     " value " + std::to_string(row.value));
		b.set_reg(0x114, row.start);
		b.clear_xfers();
		guest::kmsg log;
		std::uint32_t value = row.value;
		EXPECT_EQ(b.ioctl(row.cmd, &value), 0);
		EXPECT_EQ(b.reg(0x114), row.expect)
			<< std::hex << "differs in " << (b.reg(0x114) ^ row.expect);
		EXPECT_TRUE(log.take_texts().empty());

		auto x = b.xfers();
		// A read-modify-write: one transfer of two messages, which sends the register number and
		// reads the old value, then one that writes the new value.
		ASSERT_EQ(x.size(), 2u);
		ASSERT_EQ(x[0].num, 2);
		EXPECT_EQ(x[0].msgs[0].addr, regblock_addr7);
		EXPECT_EQ(x[0].msgs[0].flags, 0u);
		EXPECT_EQ(x[0].msgs[0].data, (std::vector<std::uint8_t>{ 0x01, 0x14 }));
		EXPECT_EQ(x[0].msgs[1].addr, regblock_addr7);
		EXPECT_EQ(x[0].msgs[1].flags, 1u);
		EXPECT_EQ(x[0].msgs[1].data, le32(row.start));
		ASSERT_EQ(x[1].num, 1);
		EXPECT_EQ(x[1].msgs[0].addr, regblock_addr7);
		EXPECT_EQ(x[1].client_flags, 0u);
		std::vector<std::uint8_t> frame = { 0x01, 0x14 };
		// The register number goes high byte first but the value low byte first: 0xffffff78 is
		// sent as 01 14 78 ff ff ff.
		for (std::uint8_t byte : le32(row.expect))
			frame.push_back(byte);
		EXPECT_EQ(x[1].msgs[0].data, frame);
	}
}

TEST_F(reg114_test, values_above_8_are_refused_without_bus_traffic)
{
	for (unsigned cmd : { KELO_REG114_LO, KELO_REG114_HI }) {
		// 9 is the first value past the accepted 8. 16 has zeros in its low four bits, so code
		// that masked the value instead of checking it would accept it.
		for (std::uint32_t value : { 9u, 15u, 16u, 0xffffffffu }) {
			SCOPED_TRACE(hexfmt("cmd %llx", cmd) + " value " + std::to_string(value));
			b.set_reg(0x114, 0x5a5a5a5a);
			b.clear_xfers();
			guest::kmsg log;
			EXPECT_EQ(b.ioctl(cmd, &value), res_einval);
			EXPECT_EQ(b.reg(0x114), 0x5a5a5a5au);
			// Not even the read of the register may happen, so the value is checked before the bus
			// is used.
			EXPECT_TRUE(b.xfers().empty());
			EXPECT_TRUE(log.take_texts().empty());
		}
	}
}

/* ---- the default path and the host's own command ---- */

using entry_test = board_test;

TEST_F(entry_test, numbers_outside_the_table_are_logged_and_refused)
{
	const unsigned numbers[] = {
		0x40046904,	/* KELO_WDT's layout, sequence 4 */
		0x40086901,	/* KELO_WDT with size 8 */
		0x80046901,	/* KELO_WDT with direction 2 */
		0x400c6901,	/* KELO_GPIO's size with KELO_WDT's sequence */
		0x40046a01,	/* type 'j' */
		0x00006900, 0x40046907, 0xffffffff, 0,
	};
	for (unsigned cmd : numbers) {
		SCOPED_TRACE(hexfmt("cmd %llx", cmd));
		// Four words cover the 12 bytes of the largest layout with the library's type here, and
		// their distinct values reveal any write back.
		std::uint32_t arg[4] = { 1, 2, 3, 4 };
		std::uint64_t seq = b.pin_seq();
		guest::kmsg log;
		/* The host answers a type other than the library's itself (test_host.cpp). */
		if (KELO_IOC_TYPE_OF(cmd) != KELO_IOC_TYPE) {
			EXPECT_EQ(b.ioctl(cmd, arg), res_enotty);
			EXPECT_EQ(log.take_texts(), std::vector<std::string>{});
		} else {
			EXPECT_EQ(b.ioctl(cmd, arg), res_einval);
			EXPECT_EQ(log.take_texts(),
				  std::vector<std::string>{ hexfmt("kelo_z7_r10_gpio_ioctl not support cmd %llx", cmd) });
		}
		EXPECT_EQ(arg[0], 1u);
		EXPECT_EQ(arg[1], 2u);
		EXPECT_EQ(arg[2], 3u);
		EXPECT_EQ(arg[3], 4u);
		EXPECT_TRUE(b.xfers().empty());
		EXPECT_TRUE(b.pins_since(seq).empty());
		// Some of these numbers share KELO_WDT's sequence, and arg[0] is 1, the mode that sets the
		// flag. A flag still at 0 shows that none was taken for a watchdog command.
		EXPECT_EQ(b.rec("wdt_flag"), 0);
	}
}

TEST_F(entry_test, the_host_nop_returns_0_without_the_library)
{
	guest::kmsg log;
	EXPECT_EQ(b.ioctl(KELO_SIMHOST_NOP, 0ul), 0);
	EXPECT_TRUE(log.take_texts().empty());
	EXPECT_TRUE(b.xfers().empty());
}

/* ---- addresses the kernel refuses ---- */

using address_test = board_test;

TEST_F(address_test, a_failed_copy_in_does_nothing)
{
	const bad_address addrs[] = {
		{ "NULL", 0 },
		{ "unmapped", unmapped_address() },
		{ "kernel", 0xffffffff81000000ul },
	};
	// The commands that read their argument before acting. KELO_MCU_INFO and KELO_I2C_SCAN only
	// store a result, so they do their work before a bad address is noticed.
	const unsigned copy_in[] = { KELO_GPIO, KELO_WDT, KELO_REG114_LO, KELO_REG114_HI };
	b.set_reg(0x114, 0x5a5a5a5a);
	b.set_levels(0);
	for (const bad_address &a : addrs) {
		for (unsigned cmd : copy_in) {
			SCOPED_TRACE(std::string(a.name) + hexfmt(" cmd %llx", cmd));
			std::uint64_t seq = b.pin_seq();
			guest::kmsg log;
			EXPECT_EQ(b.ioctl(cmd, a.addr), res_efault);
			EXPECT_TRUE(log.take_texts().empty());
			EXPECT_TRUE(b.xfers().empty());
			EXPECT_TRUE(b.pins_since(seq).empty());
			EXPECT_EQ(b.rec("wdt_flag"), 0);
			EXPECT_EQ(b.reg(0x114), 0x5a5a5a5au);
		}
	}
}

TEST_F(address_test, a_pin_record_running_into_an_unmapped_page_drives_nothing)
{
	char *pages = static_cast<char *>(::mmap(nullptr, 8192, PROT_READ | PROT_WRITE,
						 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(pages, MAP_FAILED);
	// Both pages are mapped together and the upper one is then removed, which makes sure that the
	// hole begins right where the first page ends.
	ASSERT_EQ(::munmap(pages + 4096, 4096), 0);
	/* cmd and num in the mapped page, value beyond it. */
	auto *rec = reinterpret_cast<std::uint32_t *>(pages + 4096 - 8);
	// These two words form a valid request to drive pin 0, so a library that acted on a partly
	// copied record would leave a pin event.
	rec[0] = KELO_GPIO_SET;
	rec[1] = 0;
	std::uint64_t seq = b.pin_seq();
	EXPECT_EQ(b.ioctl(KELO_GPIO, rec), res_efault);
	EXPECT_TRUE(b.pins_since(seq).empty());
	::munmap(pages, 4096);
}

TEST_F(address_test, a_pin_read_into_a_read_only_page_reads_then_fails)
{
	b.set_levels(1u << 20);
	auto *page = static_cast<kelo_gpio_s *>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
						       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	ASSERT_NE(page, MAP_FAILED);
	*page = { KELO_GPIO_GET, 0, 7 };
	// Must follow the filling of the record, since the test itself cannot write to the page
	// afterwards. The kernel can still copy the request in; only storing the answer fails.
	ASSERT_EQ(::mprotect(page, 4096, PROT_READ), 0);
	guest::kmsg log;
	EXPECT_EQ(b.ioctl(KELO_GPIO, page), res_efault);
	// 7 is no pin level, so a stored 0 or 1 would be seen.
	EXPECT_EQ(page->value, 7u);
	EXPECT_TRUE(log.take_texts().empty());
	::munmap(page, 4096);
}

/* ---- a board whose device record has no bus record ---- */

using no_bus_test = board_test;

TEST_F(no_bus_test, every_transaction_logs_its_bus_line)
{
	// The bus is taken away while the board is unbound, so that the next bind already finds none.
	b.unbind();
	b.set_has_bus(false);
	{
		guest::kmsg log;
		b.bind();
		// Binding reads the controller information itself. Without a bus this gives a single line,
		// not one for each register, and none of the five value lines.
		EXPECT_EQ(log.take_texts(),
			  std::vector<std::string>{ " get_mcu_info i2c_bus_ptr is null" });
	}
	EXPECT_EQ(b.rec("bus_record"), 0);
	EXPECT_TRUE(b.xfers().empty());

	{
		guest::kmsg log;
		mcu_info_s info = {};
		EXPECT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
		// info starts as zeros, so the 7 comes from the library's record, which an earlier read
		// filled and which outlived the unbind and bind.
		EXPECT_EQ(info.board_id, 7) << "the earlier contents are copied out";
		EXPECT_EQ(info.version, 1);
		EXPECT_EQ(log.take_texts(),
			  std::vector<std::string>{ " get_mcu_info i2c_bus_ptr is null" });
	}
	{
		guest::kmsg log;
		std::uint32_t count = 0xeeeeeeee;
		EXPECT_EQ(b.ioctl(KELO_I2C_SCAN, &count), 0);
		EXPECT_EQ(count, 0u);
		// The scan does not stop at the first failure: each of the 128 addresses logs the line,
		// and the count is still stored, as 0.
		EXPECT_TRUE(guest::same_lines(log.take_texts(),
					      std::vector<std::string>(128, " kelo_i2c_poll,bus invaild")));
	}
	{
		guest::kmsg log;
		EXPECT_EQ(b.wdt(KELO_WDT_ON), 0);
		EXPECT_EQ(log.take_texts(),
			  std::vector<std::string>{ " kelo_i2c_write_mcu,bus invaild" });
		EXPECT_EQ(b.rec("wdt_flag"), 1) << "kicking is enabled all the same";
		EXPECT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
	}
	{
		/* The register read finds no bus: nothing is written, and the caller learns it. */
		guest::kmsg log;
		std::uint32_t value = 3;
		// Unlike the commands above, this one reports the missing bus to its caller. The single
		// line shows that the write is not tried after the failed read.
		EXPECT_EQ(b.ioctl(KELO_REG114_LO, &value), res_eio);
		EXPECT_EQ(log.take_texts(),
			  std::vector<std::string>{ " cx25821_i2c_read2,bus invaild" });
	}
	// The transfers were not cleared since the bind, so this covers all the commands above.
	EXPECT_TRUE(b.xfers().empty());
}
