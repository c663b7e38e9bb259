// SPDX-License-Identifier: GPL-2.0
/* The simulated board that the library's tests stand on. */
#include "fixture.h"

using ::testing::ElementsAre;

namespace {

// Drives the simulated board's model directly, through the board:: calls, and checks the results,
// bytes and state it gives back. A test hands i2c messages to xfer(), which runs them as one
// transfer at a time the test chooses, then looks at the reply buffers, the registers, the
// controller's state or the model's own log. Time is only an argument, so delays are tested to the
// microsecond without waiting. Faults added to the model stay until they are cleared or the board
// is initialised again, which is why tests that loop over cases initialise it for each one.
class board_model_test : public ::testing::Test {
protected:
	void SetUp() override { board::init(&b, board::default_config); }

	// Returns what the model returns: the number of messages done, or a negative code. The vector
	// is a copy, but its messages point at the caller's buffers, so bytes read land in the test's
	// own arrays.
	int xfer(std::vector<i2c_msg> msgs, board::u64 now_us = 0, bool strict = false)
	{
		return board::transfer(&b, msgs.data(), int(msgs.size()), { now_us, 0, 0, strict });
	}
	// The buffer is only pointed to and must outlive the transfer. A length of 0 is allowed and
	// makes a bare address probe.
	static i2c_msg write_msg(kelo_u16 addr, kelo_u8 *buf, kelo_u16 len) { return { addr, 0, len, buf }; }
	static i2c_msg read_msg(kelo_u16 addr, kelo_u8 *buf, kelo_u16 len) { return { addr, I2C_M_RD, len, buf }; }

	board::model b;
};

// The request at 1000 us is due at 1000 + 20000 = 21000 us. A read one microsecond early is
// refused, leaves the buffer alone and does not use up the reply, since the next read still gets
// it.
TEST_F(board_model_test, controller_answers_a_request_only_20ms_later)
{
	kelo_u8 request[5] = { 0x11, 0, 0, 0, 0 };
	kelo_u8 reply[4] = { 0xee, 0xee, 0xee, 0xee };
	EXPECT_EQ(xfer({ write_msg(0x78, request, 5) }, 1000), 1);
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 20999), board::err_nxio);
	EXPECT_THAT(reply, ElementsAre(0xee, 0xee, 0xee, 0xee));
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 21000), 1);
	EXPECT_THAT(reply, ElementsAre(0x01, 0x05, 0, 0));
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 50000), board::err_nxio) << "one reply per request";
}

TEST_F(board_model_test, controller_codes_switch_its_watchdog)
{
	// The first byte is the code: 1 switches the watchdog on, 2 switches it off. Both are counted,
	// and neither leaves a reply waiting to be read.
	kelo_u8 on[5] = { 1, 0, 0, 0, 0 }, off[5] = { 2, 0, 0, 0, 0 };
	xfer({ write_msg(0x78, on, 5) });
	EXPECT_TRUE(b.mcu.wdt_on);
	xfer({ write_msg(0x78, off, 5) });
	EXPECT_FALSE(b.mcu.wdt_on);
	EXPECT_EQ(b.mcu.wdt_commands, 2);
	EXPECT_FALSE(b.mcu.request_pending);
}

TEST_F(board_model_test, register_block_speaks_16bit_numbers_and_little_endian_values)
{
	// The register number goes high byte first (0x01, 0x14 is 0x114), the value low byte first
	// (0x78, 0x56, 0x34, 0x12 is 0x12345678).
	kelo_u8 write[6] = { 0x01, 0x14, 0x78, 0x56, 0x34, 0x12 };
	EXPECT_EQ(xfer({ write_msg(0x44, write, 6) }), 1);
	EXPECT_EQ(board::reg_read(&b, 0x114), 0x12345678u);
	kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = {};
	// A register read is a pointer write and a read in one transfer, so success is 2, the number
	// of messages, not of bytes.
	EXPECT_EQ(xfer({ write_msg(0x44, pointer, 2), read_msg(0x44, value, 4) }), 2);
	EXPECT_THAT(value, ElementsAre(0x78, 0x56, 0x34, 0x12));
}

TEST_F(board_model_test, absent_address_fails_the_whole_transfer)
{
	kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = { 7, 7, 7, 7 };
	// Only the first message goes to an absent address. The read behind it is addressed to a
	// device that is there, yet the sevens must survive.
	EXPECT_EQ(xfer({ write_msg(0x45, pointer, 2), read_msg(0x44, value, 4) }), board::err_nxio);
	EXPECT_THAT(value, ElementsAre(7, 7, 7, 7));
	EXPECT_EQ(xfer({ read_msg(0x10, value, 0) }), board::err_nxio);
	EXPECT_EQ(xfer({ read_msg(0x44, value, 0) }), 1) << "an empty read is acknowledged";
}

TEST_F(board_model_test, faults_strike_after_their_skip_count)
{
	// The fields are kind, address, parameter and skip count. With a skip of 2, the first two
	// transfers to 0x44 pass and the third fails.
	board::add_fault(&b, { board::fault_no_answer, 0x44, 0, 2 });
	kelo_u8 byte = 0;
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), 1);
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), 1);
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), board::err_nxio);
	EXPECT_EQ(xfer({ read_msg(0x78, &byte, 0) }), 1) << "other addresses are untouched";
	board::clear_faults(&b);
	EXPECT_EQ(xfer({ read_msg(0x44, &byte, 0) }), 1);
}

TEST_F(board_model_test, pin_history_keeps_the_newest_calls)
{
	// Ten calls more than the history holds, each stamped with its index: calls 0 to 9 are
	// dropped, so the oldest one kept has time 10.
	for (int i = 0; i < board::pin_history_len + 10; i++)
		board::set_pin(&b, 7, i & 1, board::u64(i));
	EXPECT_EQ(board::pin_events_kept(&b), board::u64(board::pin_history_len));
	EXPECT_EQ(board::pin_event_at(&b, 0)->time_us, 10u);
	EXPECT_EQ(board::pin_event_at(&b, board::pin_history_len - 1)->time_us,
		  board::u64(board::pin_history_len + 9));
	// The last level set is (pin_history_len + 9) & 1, so expecting the line high relies on an
	// even history length.
	EXPECT_EQ(board::get_pins(&b), 1u << 7);
}

TEST(board_fault_table, every_spelling_finds_its_kind_and_nothing_else_does)
{
	struct row {
		const char *name;
		board::fault_kind kind;	/* fault_none: no row */
	};
	// Matching is exact: case, a missing letter, a trailing space or an extra letter each make the
	// name unknown.
	constexpr row rows[] = {
		{ "no_answer", board::fault_no_answer },
		{ "noanswer", board::fault_no_answer },
		{ "short_reply", board::fault_short_reply },
		{ "short", board::fault_short_reply },
		{ "result", board::fault_result },
		{ "late_reply", board::fault_late_reply },
		{ "late", board::fault_late_reply },
		{ "", board::fault_none },
		{ "none", board::fault_none },
		{ "No_answer", board::fault_none },
		{ "no_answe", board::fault_none },
		{ "late_reply ", board::fault_none },
		{ "resultx", board::fault_none },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(std::string("name \"") + r.name + "\"");
		const board::fault_kind_row *found = board::fault_kind_named(r.name);
		if (r.kind == board::fault_none) {
			EXPECT_EQ(found, nullptr);
			continue;
		}
		ASSERT_NE(found, nullptr);
		EXPECT_EQ(found->kind, r.kind);
		// Compares pointers: a name and its alias must lead to the same table row that a lookup by
		// kind gives.
		EXPECT_EQ(board::fault_kind_info(r.kind), found);
	}
	/* The rows above spell every kind of the table, aliases too. */
	for (const board::fault_kind_row &k : board::fault_kinds)
		for (const char *spelling : { k.name, k.alias }) {
			// A kind without an alias has a null spelling. It counts as listed from the start,
			// which also keeps the null out of the string comparison below.
			bool listed = !spelling;
			for (const row &r : rows)
				listed = listed || (spelling == std::string(r.name) && r.kind == k.kind);
			EXPECT_TRUE(listed) << "\"" << spelling << "\" has no row here";
		}
	EXPECT_EQ(board::fault_kind_named(nullptr), nullptr);
	EXPECT_EQ(board::fault_kind_info(board::fault_none), nullptr);
	// The end marker and -1 lie just outside the kinds on either side, so the lookup must check
	// both ends before it indexes or matches.
	EXPECT_EQ(board::fault_kind_info(board::fault_kinds_end), nullptr);
	EXPECT_EQ(board::fault_kind_info(board::fault_kind(-1)), nullptr);
}

TEST_F(board_model_test, a_fault_of_unknown_kind_is_refused_and_changes_nothing)
{
	for (int kind : { int(board::fault_none), int(board::fault_kinds_end), 42, -3 }) {
		SCOPED_TRACE("kind " + std::to_string(kind));
		EXPECT_FALSE(board::add_fault(&b, { board::fault_kind(kind), board::any_addr, 0, 0 }));
		// Both places a fault can show are checked: the count of stored faults, and the
		// controller's delay, which a late reply changes.
		EXPECT_EQ(b.fault_count, 0);
		EXPECT_EQ(b.mcu.reply_delay_us, board::mcu_reply_delay_us);
	}
}

TEST_F(board_model_test, a_short_reply_fills_only_its_bytes)
{
	ASSERT_TRUE(board::add_fault(&b, { board::fault_short_reply, 0x44, 2, 0 }));
	board::reg_write(&b, 0x114, 0x12345678);
	kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = { 0xee, 0xee, 0xee, 0xee };
	// The result is still 2 although half the value is missing; only the delivered count in the
	// log tells the short read from a whole one.
	EXPECT_EQ(xfer({ write_msg(0x44, pointer, 2), read_msg(0x44, value, 4) }), 2);
	EXPECT_THAT(value, ElementsAre(0x78, 0x56, 0xee, 0xee));
	EXPECT_EQ(board::xfer_at(&b, 0)->msgs[1].delivered, 2);
}

TEST_F(board_model_test, a_result_fault_returns_its_value_and_moves_nothing)
{
	ASSERT_TRUE(board::add_fault(&b, { board::fault_result, 0x44, -110, 0 }));
	kelo_u8 write[6] = { 0x01, 0x14, 0x78, 0x56, 0x34, 0x12 };
	EXPECT_EQ(xfer({ write_msg(0x44, write, 6) }), -110);
	EXPECT_EQ(board::reg_read(&b, 0x114), 0u);
	// No device is at 0x45, so the answer is the ordinary one for an absent address and not the
	// fault's -110.
	EXPECT_EQ(xfer({ write_msg(0x45, write, 6) }), board::err_nxio) << "only at its address";
}

TEST_F(board_model_test, a_late_reply_moves_the_controllers_answer)
{
	// The parameter replaces the normal delay and is not added to it: a request at 0 is answered
	// at 30000 us, not at 50000.
	ASSERT_TRUE(board::add_fault(&b, { board::fault_late_reply, board::any_addr, 30000, 0 }));
	kelo_u8 request[5] = { 0x10, 0, 0, 0, 0 }, reply[4] = {};
	EXPECT_EQ(xfer({ write_msg(0x78, request, 5) }, 0), 1);
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 29999), board::err_nxio);
	EXPECT_EQ(xfer({ read_msg(0x78, reply, 4) }, 30000), 1);
	EXPECT_EQ(reply[0], 0x07);
	board::clear_faults(&b);
	EXPECT_EQ(b.mcu.reply_delay_us, board::mcu_reply_delay_us);
}

/*
 * Every kind of the table, with its sample parameter at every address,
 * changes what a register read and a controller request give: a kind
 * added to the table without its effect on the bus fails here.
 */
TEST_F(board_model_test, every_fault_kind_changes_what_the_bus_gives)
{
	/* Results and bytes of a register read of 0x114 and of a controller request and reply. */
	auto probe = [this](const board::fault *f) {
		// A fresh board for each probe, so that two probes can differ only by the fault.
		board::init(&b, board::default_config);
		board::reg_write(&b, 0x114, 0x12345678);
		if (f) {
			// ASSERT_TRUE would not compile here, because it returns void from a lambda that
			// returns a vector.
			EXPECT_TRUE(board::add_fault(&b, *f));
		}
		std::vector<int> seen;
		kelo_u8 pointer[2] = { 0x01, 0x14 }, value[4] = { 0xee, 0xee, 0xee, 0xee };
		seen.push_back(xfer({ write_msg(0x44, pointer, 2), read_msg(0x44, value, 4) }, 0));
		seen.insert(seen.end(), value, value + 4);
		kelo_u8 request[5] = { 0x11, 0, 0, 0, 0 }, reply[4] = { 0xee, 0xee, 0xee, 0xee };
		seen.push_back(xfer({ write_msg(0x78, request, 5) }, 1000));
		// Reads at the first moment the normal delay allows, so a later reply shows up as a
		// refused read with its 0xee bytes untouched.
		seen.push_back(xfer({ read_msg(0x78, reply, 4) }, 1000 + board::mcu_reply_delay_us));
		seen.insert(seen.end(), reply, reply + 4);
		return seen;
	};
	const std::vector<int> clean = probe(nullptr);
	for (const board::fault_kind_row &r : board::fault_kinds) {
		SCOPED_TRACE(r.name);
		// The sample has to be one that shows. A short reply of 4 bytes, for example, would fill
		// both 4-byte reads and look like no fault.
		board::fault f = { r.kind, board::any_addr, r.param_sample, 0 };
		EXPECT_NE(probe(&f), clean);
	}
}

/* Each kind's row bounds its parameter; every host takes or refuses by it. */
TEST_F(board_model_test, a_fault_outside_its_rows_bounds_is_refused)
{
	struct row {
		const char *name;
		board::fault f;
		bool taken;
	};
	// Limits are tried on both sides: late_reply_max_us is taken and one more is refused, and the
	// same goes for fault_skip_max.
	const row rows[] = {
		{ "no answer, no parameter", { board::fault_no_answer, 0x44, 0, 0 }, true },
		{ "no answer with a parameter", { board::fault_no_answer, 0x44, 1, 0 }, false },
		{ "short reply of nothing", { board::fault_short_reply, 0x44, 0, 0 }, true },
		{ "short reply of -1 bytes", { board::fault_short_reply, 0x44, -1, 0 }, false },
		{ "result of the lowest int", { board::fault_result, 0x44, board::param_any_min, 0 }, true },
		{ "late reply at its bound", { board::fault_late_reply, 0x78, board::late_reply_max_us, 0 }, true },
		{ "late reply past its bound", { board::fault_late_reply, 0x78, board::late_reply_max_us + 1, 0 }, false },
		{ "late reply of -1 us", { board::fault_late_reply, 0x78, -1, 0 }, false },
		{ "the most skips", { board::fault_result, 0x44, -5, board::fault_skip_max }, true },
		{ "one skip more", { board::fault_result, 0x44, -5, board::fault_skip_max + 1 }, false },
		{ "a negative skip", { board::fault_result, 0x44, -5, -1 }, false },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		board::init(&b, board::default_config);
		EXPECT_EQ(board::fault_valid(r.f), r.taken);
		// add_fault() must agree with fault_valid(), and a refused fault must leave nothing in the
		// active list.
		EXPECT_EQ(board::add_fault(&b, r.f), r.taken);
		board::fault active[board::max_active_faults];
		EXPECT_EQ(board::active_faults(&b, active), r.taken ? 1 : 0);
	}
	for (const board::fault_kind_row &k : board::fault_kinds) {
		SCOPED_TRACE(k.name);
		EXPECT_TRUE(board::fault_valid({ k.kind, 0x44, k.param_sample, 0 }));
	}
}

/* A late reply is a fault like the others to whoever asks the model. */
TEST_F(board_model_test, the_active_faults_list_a_late_reply_last_until_cleared)
{
	board::config cfg = board::default_config;
	cfg.mcu_reply_delay_us = 19000;	/* a host's own normal delay is no fault */
	board::init(&b, cfg);
	board::fault active[board::max_active_faults];
	EXPECT_EQ(board::active_faults(&b, active), 0);

	// Added first but listed last. Its address 0x78 and skip of 3 are not kept: it comes back with
	// any_addr and a skip of 0.
	ASSERT_TRUE(board::add_fault(&b, { board::fault_late_reply, 0x78, 25000, 3 }));
	ASSERT_TRUE(board::add_fault(&b, { board::fault_no_answer, 0x44, 0, 2 }));
	ASSERT_EQ(board::active_faults(&b, active), 2);
	EXPECT_EQ(active[0].kind, board::fault_no_answer);
	EXPECT_EQ(active[0].addr, 0x44);
	EXPECT_EQ(active[0].skip, 2);
	EXPECT_EQ(active[1].kind, board::fault_late_reply);
	EXPECT_EQ(active[1].addr, board::any_addr) << "the controller's, whatever the address";
	EXPECT_EQ(active[1].param, 25000);
	EXPECT_EQ(active[1].skip, 0);

	board::clear_faults(&b);
	EXPECT_EQ(board::active_faults(&b, active), 0);
	// Clearing restores the delay from the configuration given to init, not the default constant.
	EXPECT_EQ(b.mcu.reply_delay_us, 19000u) << "back to the host's normal delay";
}

TEST_F(board_model_test, a_controller_reset_switches_its_watchdog_off)
{
	// A frame of one byte is enough to switch the watchdog on; the code does not need the four
	// bytes behind it.
	kelo_u8 on[1] = { 1 };
	ASSERT_EQ(xfer({ write_msg(0x78, on, 1) }), 1);
	ASSERT_TRUE(b.mcu.wdt_on);
	board::reset_controller(&b);
	EXPECT_FALSE(b.mcu.wdt_on);
	EXPECT_EQ(b.mcu.wdt_commands, 1) << "frames received stay counted";
}

/*
 * A strict caller (an i2c-dev user in the kernel) never sees a success with
 * bytes of a read unfilled, nor a result outside [-4095, -1] or [0, num];
 * the library, not strict, meets the faults as the board makes them.
 */
TEST_F(board_model_test, a_strict_caller_gets_the_i2c_contract_under_every_fault)
{
	struct row {
		const char *name;
		board::fault f;
		kelo_u16 read_len;	/* of the read after the 2-byte pointer write; 0: a write only */
		int loose;
		int strict;
	};
	const board::fault none = { board::fault_none, 0, 0, 0 };
	// The strict column differs where a success would mislead. An 8-byte read gets only 4 bytes
	// from the register: 2 when loose, err_proto when strict. Results 1 and 2 claim messages that
	// never moved and become err_io, while 0 claims none and passes. -4095 is the last error
	// passed on; -4096 becomes err_io.
	const row rows[] = {
		{ "no fault", none, 4, 2, 2 },
		{ "a write alone", none, 0, 1, 1 },
		{ "the device delivers fewer bytes than asked", none, 8, 2, board::err_proto },
		{ "short reply of 2 bytes", { board::fault_short_reply, 0x44, 2, 0 }, 4, 2, board::err_proto },
		{ "short reply of nothing", { board::fault_short_reply, 0x44, 0, 0 }, 4, 2, board::err_proto },
		{ "short reply as long as the read", { board::fault_short_reply, 0x44, 4, 0 }, 4, 2, 2 },
		{ "no answer", { board::fault_no_answer, 0x44, 0, 0 }, 4, board::err_nxio, board::err_nxio },
		{ "result -110", { board::fault_result, 0x44, -110, 0 }, 4, -110, -110 },
		{ "result -4095", { board::fault_result, 0x44, -4095, 0 }, 4, -4095, -4095 },
		{ "result -4096", { board::fault_result, 0x44, -4096, 0 }, 4, -4096, board::err_io },
		{ "result 0", { board::fault_result, 0x44, 0, 0 }, 4, 0, 0 },
		{ "result 1 with nothing moved", { board::fault_result, 0x44, 1, 0 }, 4, 1, board::err_io },
		{ "result 2 with nothing moved", { board::fault_result, 0x44, 2, 0 }, 4, 2, board::err_io },
		{ "result past num", { board::fault_result, 0x44, 7, 0 }, 4, 7, board::err_io },
	};
	for (const row &r : rows) {
		for (bool strict : { false, true }) {
			SCOPED_TRACE(std::string(r.name) + (strict ? ", strict" : ", not strict"));
			// Starting afresh also empties the transfer log, so entry 0 below is this case's only
			// transfer.
			board::init(&b, board::default_config);
			board::reg_write(&b, 0x114, 0x12345678);
			if (r.f.kind != board::fault_none) {
				ASSERT_TRUE(board::add_fault(&b, r.f));
			}
			kelo_u8 pointer[2] = { 0x01, 0x14 }, value[8] = {};
			std::vector<i2c_msg> msgs = { write_msg(0x44, pointer, 2) };
			if (r.read_len)
				msgs.push_back(read_msg(0x44, value, r.read_len));
			int want = strict ? r.strict : r.loose;
			EXPECT_EQ(xfer(msgs, 0, strict), want);
			EXPECT_EQ(board::xfer_at(&b, 0)->result, want) << "the log keeps what the caller got";
			// Only a strict success with a read promises full data, so the bytes are checked just
			// there. The last four stay 0 because such reads ask for 4 of the buffer's 8 bytes.
			if (strict && want == int(msgs.size()) && r.read_len) {
				EXPECT_EQ(board::xfer_at(&b, 0)->msgs[1].delivered, r.read_len);
				EXPECT_THAT(value, ElementsAre(0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0));
			}
		}
	}
}

} // namespace
