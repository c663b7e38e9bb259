// SPDX-License-Identifier: GPL-2.0
/*
 * Board faults, in virtual time: the controller not answering, answering
 * short or late, the register block absent or failing, the bus failing in
 * the middle of a scan. Each fault runs the same script of every command:
 * the results stay what the commands promise whatever the bus does, the
 * state left is what the fault explains, a controller read never waits
 * longer than its 20 ms, and the tick keeps its exact 1000 ms period.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "kelo_ap.h"
#include "sim_host.h"
#include "test_results.h"
#include "ukern.h"

namespace {

constexpr std::uint64_t tick_us = 1000000;
constexpr std::uint64_t mcu_info_us = 60000;
constexpr std::uint64_t step_ms = 137;		/* between two commands of the script */
constexpr std::uint64_t run_ms = 9000;		/* from bind to unbind */
constexpr kelo_u16 reg114 = 0x114;
constexpr kelo_u16 mcu = board::mcu_addr7;
constexpr kelo_u16 regblock = board::default_config.regblock_addr;
constexpr kelo_u16 any = board::any_addr;

struct fault_case {
	const char *name;
	std::vector<board::fault> faults;	/* added after bind */
	bool regblock_present;
	mcu_info_s info;	/* controller information copied out by the script */
	mcu_info_s last;	/* stored by the script's last read, after the first */
	kelo_u32 scan;		/* count of the script's first scan */
	kelo_u32 reg;		/* 0x114 after LO 3 and HI 8 on 0xFFFFFFFF */
	int wdt_frames;		/* watchdog frames the controller took (modes 1 and 2) */
	long reg_result = 0;	/* of both field commands: -EIO when the read fails */
};

void PrintTo(const fault_case &c, std::ostream *os)
{
	*os << c.name;
}

constexpr mcu_info_s info_ok = { 1, 5, 3, 7 };
constexpr mcu_info_s info_none = { 0, 0, 0, 0 };
constexpr kelo_u32 reg_ok = 0xFF78FF73;
constexpr kelo_u32 reg_kept = 0xFFFFFFFF;

board::fault fault(board::fault_kind kind, kelo_u16 addr, int param = 0, int skip = 0)
{
	return board::fault{ kind, addr, param, skip };
}

const std::vector<fault_case> &fault_cases()
{
	using namespace board;
	static const std::vector<fault_case> cases = {
		{ "no_fault", {}, true, info_ok, info_ok, 2, reg_ok, 2 },
		{ "controller_not_answering", { fault(fault_no_answer, mcu) }, true, info_none, info_none, 1, reg_ok, 0 },
		{ "controller_answering_one_byte", { fault(fault_short_reply, mcu, 1) }, true,
		  { 1, 0, 3, 7 }, { 1, 0, 3, 7 }, 2, reg_ok, 2 },
		{ "controller_answering_nothing", { fault(fault_short_reply, mcu, 0) }, true,
		  info_none, info_none, 2, reg_ok, 2 },
		{ "controller_answering_25ms_late", { fault(fault_late_reply, mcu, 25000) }, true,
		  info_none, info_none, 2, reg_ok, 2 },
		{ "controller_answering_19ms_late", { fault(fault_late_reply, mcu, 19000) }, true,
		  info_ok, info_ok, 2, reg_ok, 2 },
		{ "controller_transfers_timing_out", { fault(fault_result, mcu, -110) }, true,
		  info_none, info_none, 1, reg_ok, 0 },
		/*
		 * The scan's probe and the first controller read pass, then the
		 * controller goes silent: the other two reads of that command leave
		 * the first one's bytes (board and card read as the version), and
		 * the script's second information command gets nothing at all.
		 */
		{ "controller_failing_after_first_read", { fault(fault_no_answer, mcu, 0, 3) }, true,
		  { 1, 5, 1, 1 }, info_none, 2, reg_ok, 0 },
		{ "register_block_absent", {}, false, info_ok, info_ok, 1, reg_kept, 2, res_eio },
		{ "register_block_not_answering", { fault(fault_no_answer, regblock) }, true,
		  info_ok, info_ok, 1, reg_kept, 2, res_eio },
		{ "register_block_answering_two_bytes", { fault(fault_short_reply, regblock, 2) }, true,
		  info_ok, info_ok, 2, 0x0008FF73, 2 },
		{ "register_block_transfers_failing", { fault(fault_result, regblock, -5) }, true,
		  info_ok, info_ok, 1, reg_kept, 2, res_eio },
		/*
		 * A no-answer fault counts its skips over transfers that reach a
		 * device: the register block at 0x44 answers its probe, the
		 * controller at 0x78 no longer does, nor anything after.
		 */
		{ "bus_failing_mid_scan", { fault(fault_no_answer, any, 0, 1) }, true,
		  info_none, info_none, 1, reg_kept, 0, res_eio },
		{ "bus_returning_zero_from_mid_scan", { fault(fault_result, any, 0, 0x30) }, true,
		  info_none, info_none, 0, reg_kept, 0, res_eio },
		/*
		 * Every transfer claims one message done: the register read's two
		 * messages were not both done, so the field commands write nothing.
		 */
		{ "every_address_acknowledging_without_data", { fault(fault_result, any, 1) }, true,
		  info_none, info_none, 128, reg_kept, 0, res_eio },
	};
	return cases;
}

class fault_test : public ::testing::TestWithParam<fault_case> {
protected:
	void SetUp() override { ukern::reset(ukern::clock_mode::virtual_time); }
	void TearDown() override
	{
		host_.reset();
		EXPECT_EQ(ukern::pending_works(), 0);
		EXPECT_TRUE(ukern::warnings().empty());
		ukern::shutdown();
	}
	std::unique_ptr<sim_host> host_;
};

template <typename T>
unsigned long arg_of(const T &v)
{
	return ukern::umem_map_value(v);
}

TEST_P(fault_test, every_command_returns_its_result_and_the_tick_keeps_its_period)
{
	const fault_case &c = GetParam();
	sim_board_config cfg;
	cfg.model.reg114 = 0xFFFFFFFF;
	cfg.model.regblock_present = c.regblock_present;
	host_ = std::make_unique<sim_host>(1, cfg);
	sim_host &h = *host_;

	ASSERT_EQ(h.bind(0), 0);
	const std::uint64_t bind_us = h.pin_history(0).back().time_us;
	for (const board::fault &f : c.faults)
		ASSERT_TRUE(h.add_fault(0, f));

	struct step {
		const char *what;
		kelo_u32 cmd;
		unsigned long arg;
		long want;
	};
	unsigned long scan_out = arg_of(kelo_u32(0xA5A5A5A5));
	unsigned long info_out = arg_of(mcu_info_s{ 0xAA, 0xAA, 0xAA, 0xAA });
	unsigned long pin_read = arg_of(kelo_gpio_s{ KELO_GPIO_GET, 0, 7 });
	const step script[] = {
		{ "kick", KELO_WDT, arg_of(kelo_u32(KELO_WDT_KICK)), 0 },
		{ "scan", KELO_I2C_SCAN, scan_out, 0 },
		{ "controller information", KELO_MCU_INFO, info_out, 0 },
		{ "watchdog on", KELO_WDT, arg_of(kelo_u32(KELO_WDT_ON)), 0 },
		{ "watchdog off", KELO_WDT, arg_of(kelo_u32(KELO_WDT_OFF)), 0 },
		{ "low field 3", KELO_REG114_LO, arg_of(kelo_u32(3)), c.reg_result },
		{ "high field 8", KELO_REG114_HI, arg_of(kelo_u32(8)), c.reg_result },
		{ "low field 9", KELO_REG114_LO, arg_of(kelo_u32(9)), res_einval },
		{ "high field 0xFFFFFFFF", KELO_REG114_HI, arg_of(kelo_u32(0xFFFFFFFF)), res_einval },
		{ "drive pin 0", KELO_GPIO, arg_of(kelo_gpio_s{ KELO_GPIO_SET, 0, 1 }), 0 },
		{ "read pin 0", KELO_GPIO, pin_read, 0 },
		{ "read pin 9", KELO_GPIO, arg_of(kelo_gpio_s{ KELO_GPIO_GET, 9, 0 }), res_efault },
		{ "unknown number", KELO_WDT + 3, arg_of(kelo_u32(1)), res_einval },
		{ "controller information to no memory", KELO_MCU_INFO, ukern::umem_unmapped, res_efault },
		{ "scan to no memory", KELO_I2C_SCAN, ukern::umem_unmapped, res_efault },
		{ "kick again", KELO_WDT, arg_of(kelo_u32(KELO_WDT_KICK)), 0 },
	};
	kelo_u32 scan_count = 0;
	std::uint64_t last_step_us = 0;
	for (const step &s : script) {
		SCOPED_TRACE(s.what);
		std::uint64_t before = ukern::now_us();
		last_step_us = before;
		EXPECT_EQ(h.ioctl(0, s.cmd, s.arg), s.want);
		std::uint64_t spent = ukern::now_us() - before;
		/* Only the controller information waits, 3 x 20 ms asleep, late reply or not. */
		EXPECT_EQ(spent, s.cmd == KELO_MCU_INFO ? mcu_info_us : 0u);
		if (s.arg == scan_out && !scan_count)
			scan_count = ukern::umem_get<kelo_u32>(scan_out);
		EXPECT_EQ(ukern::pending_works(), 1) << "the tick stays armed";
		ukern::advance_ms(step_ms);
	}

	EXPECT_EQ(scan_count, c.scan);
	mcu_info_s info = ukern::umem_get<mcu_info_s>(info_out);
	const mcu_info_s &kept = h.dev(0)->mcu_info;
	EXPECT_EQ(std::memcmp(&info, &c.info, sizeof(info)), 0)
		<< "copied out " << int(info.version) << "." << int(info.reversion) << " card "
		<< int(info.card_id) << " board " << int(info.board_id);
	EXPECT_EQ(std::memcmp(&kept, &c.last, sizeof(kept)), 0)
		<< "stored " << int(kept.version) << "." << int(kept.reversion) << " card "
		<< int(kept.card_id) << " board " << int(kept.board_id);
	EXPECT_EQ(h.reg(0, reg114), c.reg) << std::hex << "register 0x114 0x" << h.reg(0, reg114);
	EXPECT_EQ(h.mcu(0).wdt_commands, c.wdt_frames);
	EXPECT_EQ(ukern::umem_get<kelo_gpio_s>(pin_read).value, 1u);

	ukern::advance_us(bind_us + run_ms * 1000 - ukern::now_us());
	ASSERT_EQ(h.unbind(0), 0);
	EXPECT_EQ(ukern::pending_works(), 0);

	/*
	 * Line 7: bind's level 1, then kicks alternating from 0, each on the
	 * exact 1000 ms grid from bind; kicking is off from "watchdog off" to
	 * "kick again" and on for every tick after that.
	 */
	std::vector<board::pin_event> line7;
	for (const board::pin_event &e : h.pin_history(0))
		if (e.line == 7)
			line7.push_back(e);
	ASSERT_GE(line7.size(), 2u);
	EXPECT_EQ(line7[0].time_us, bind_us);
	for (std::size_t k = 1; k < line7.size(); k++) {
		EXPECT_EQ((line7[k].time_us - bind_us) % tick_us, 0u) << "kick " << k << " off the grid";
		EXPECT_EQ(line7[k].level, int(k % 2 == 0)) << "kick " << k;
	}
	std::uint64_t first_after = bind_us + ((last_step_us - bind_us) / tick_us + 1) * tick_us;
	std::uint64_t want_after = (bind_us + run_ms * 1000 - first_after) / tick_us + 1;
	std::uint64_t got_after = 0;
	for (const board::pin_event &e : line7)
		if (e.time_us >= first_after && e.time_us <= bind_us + run_ms * 1000)
			got_after++;
	EXPECT_EQ(got_after, want_after) << "a kick for every tick once kicking is back on";
}

INSTANTIATE_TEST_SUITE_P(board_faults, fault_test, ::testing::ValuesIn(fault_cases()),
			 [](const ::testing::TestParamInfo<fault_case> &info) {
				 return std::string(info.param.name);
			 });

} // namespace
