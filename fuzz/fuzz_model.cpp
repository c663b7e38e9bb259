// SPDX-License-Identifier: GPL-2.0
/*
 * fuzz_model.cpp - the reference model of the boards: the ticks it
 * predicts, what it checks after every step, and what it expects of each
 * command from what the command saw.
 *
 * The kernel stand-ins run in virtual time, so the model can predict every
 * set-pin call to the microsecond: binds drive lines 5, 6 and 7, accepted
 * pin drives drive their line, and ticks fall due exactly every 1000 ms
 * after a bind, also while a controller read sleeps through its waits. Board
 * faults make the bus results unpredictable, so while a board has a fault
 * the checks of what crossed the bus (controller identity, scan count,
 * register value) are relaxed to what any fault could produce; everything
 * else stays exact.
 */
#include "fuzz_run.h"
#include "pin_oracle.h"
#include "reg114_oracle.h"
#include "test_results.h"

namespace kelo_fuzz {

namespace {

/*
 * What each fault kind does to the bytes of a reply, for the register
 * check: a fault that only loses bytes (no acknowledge, a reply cut short
 * with the rest of the buffer as it was, a transfer that moves nothing, a
 * late answer) can only clear bits of what the library reads back; one
 * that delivers bytes of its own may set them. A new kind says which here.
 */
struct fault_effect {
	board::fault_kind kind;
	bool sets_bits;
};
constexpr fault_effect fault_effects[] = {
	{ board::fault_no_answer, false },
	{ board::fault_short_reply, false },
	{ board::fault_result, false },
	{ board::fault_late_reply, false },
};

constexpr bool fault_effects_cover_the_table()
{
	for (const board::fault_kind_row &r : board::fault_kinds) {
		int rows = 0;
		for (const fault_effect &e : fault_effects)
			rows += e.kind == r.kind;
		if (rows != 1)
			return false;
	}
	return sizeof(fault_effects) / sizeof(fault_effects[0]) == board::fault_kind_rows;
}
static_assert(fault_effects_cover_the_table(),
	      "every fault kind says whether it may set bits of a reply");

} // namespace

bool fault_may_set_bits(board::fault_kind kind)
{
	for (const fault_effect &e : fault_effects)
		if (e.kind == kind)
			return e.sets_bits;
	return true;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	return buf;
}

int count_of(const std::string &text, const char *what)
{
	int n = 0;
	for (std::size_t at = text.find(what); at != std::string::npos;
	     at = text.find(what, at + 1))
		n++;
	return n;
}

/* Runs the model's ticks due by t, in time order, and sets its clock to t. */
void fuzz_run::ticks_until(std::uint64_t t)
{
	for (;;) {
		board_ref *next = nullptr;
		for (int i = 0; i < boards_; i++)
			if (ref_[i].bound && ref_[i].next_due <= t &&
			    (!next || ref_[i].next_due < next->next_due))
				next = &ref_[i];
		if (!next)
			break;
		if (next->flag == 1) {
			int level = next->tog == 0 ? 0 : 1;
			next->tog = 1 - next->tog;
			next->expect.push_back({ next->next_due, 7, level });
		}
		next->next_due += tick_us;
	}
	now_ = t;
}

/* Everything the model predicts that does not depend on the step taken. */
void fuzz_run::check_boards()
{
	if (ukern::now_us() != now_)
		fail("clock at %llu us, model at %llu us",
		     (unsigned long long)ukern::now_us(), (unsigned long long)now_);
	int bound = 0;
	for (int i = 0; i < boards_; i++) {
		board_ref &r = ref_[i];
		sim_board &b = host_->board(i);
		bound += r.bound;

		std::uint64_t total = b.model.pin_events;
		std::uint64_t fresh = total - r.pins_seen;
		if (fresh != r.expect.size())
			fail("board %d: %llu set-pin calls, model expects %zu", i,
			     (unsigned long long)fresh, r.expect.size());
		check(fresh <= std::uint64_t(board::pin_history_len), "pin history overflowed");
		std::uint64_t first = total - board::pin_events_kept(&b.model);
		for (std::uint64_t k = 0; k < fresh; k++) {
			const board::pin_event &got = *board::pin_event_at(&b.model, r.pins_seen + k - first);
			const board::pin_event &want = r.expect[k];
			if (got.line != want.line || got.level != want.level || got.time_us != want.time_us)
				fail("board %d: set-pin (line %d, level %d) at %llu us, "
				     "model expects (line %d, level %d) at %llu us", i,
				     got.line, got.level, (unsigned long long)got.time_us,
				     want.line, want.level, (unsigned long long)want.time_us);
		}
		r.pins_seen = total;
		r.expect.clear();

		if (b.dev.wdt_flag != r.flag || b.dev.wdt_tog != r.tog)
			fail("board %d: wdt_flag %d wdt_tog %d, model %d %d", i,
			     b.dev.wdt_flag, b.dev.wdt_tog, r.flag, r.tog);
		if (b.bus.i2c_period != sim_host_period)
			fail("board %d: bus clock left at 0x%x", i, b.bus.i2c_period);
	}
	if (ukern::pending_works() != bound)
		fail("%d ticks pending for %d bound boards", ukern::pending_works(), bound);
	std::vector<std::string> w = ukern::warnings();
	if (!w.empty())
		fail("kernel misuse: %s", w.front().c_str());
}

void fuzz_run::check_mcu_info(int i)
{
	if (ref_[i].faulted || !ref_[i].bus)
		return;
	const mcu_info_s &got = host_->dev(i)->mcu_info;
	const board::config &c = cfg_[i].model;
	mcu_info_s want = { kelo_u8(c.mcu_reg11), kelo_u8(c.mcu_reg11 >> 8),
			    kelo_u8(c.mcu_reg12), kelo_u8(c.mcu_reg10) };
	if (std::memcmp(&got, &want, sizeof(got)))
		fail("board %d: controller information %u.%u board %u card %u", i,
		     got.version, got.reversion, got.board_id, got.card_id);
}

/* Register 0x114 after an accepted field value v. */
void fuzz_run::check_reg(int i, row r, kelo_u32 v, kelo_u32 before)
{
	bool hi = r == row_hi;
	kelo_u32 keep = reg114_keep(hi);
	kelo_u32 after = host_->reg(i, reg114);
	kelo_u32 want = reg114_after(before, hi, v);

	if (!ref_[i].bus || !ref_[i].regblock) {
		if (after != before)
			fail("board %d: register 0x114 changed with no register block reachable", i);
		return;
	}
	if (!ref_[i].faulted) {
		if (after != want)
			fail("board %d: register 0x114 0x%08x, expected 0x%08x (from 0x%08x, value %u)",
			     i, after, want, before, v);
		return;
	}
	/*
	 * A faulty bus may lose the write, or deliver only part of the read, so
	 * the kept bits may lose some of theirs (or gain some, under a fault
	 * that sets bits of a reply); the field is still exact.
	 */
	bool lost = after == before;
	bool landed = (after & ~keep) == (want & ~keep) &&
		      (ref_[i].bits_may_rise || (after & keep & ~before) == 0);
	if (!lost && !landed)
		fail("board %d: register 0x114 0x%08x from 0x%08x, value %u", i, after, before, v);
}

void fuzz_run::expect_unknown(const cmd_seen &s, cmd_expect &e)
{
	kelo_u32 cmd = s.cmd;
	what_ = "unknown number";
	e.ret = res_einval;
	check(s.log == format("kelo_z7_r10_gpio_ioctl not support cmd %x\n", cmd),
	      "default path logs its one line");
	check(ukern::umem_copies().from_user == s.copies.from_user &&
	      ukern::umem_copies().to_user == s.copies.to_user,
	      "default path does not touch the argument");
}

void fuzz_run::expect_gpio(const cmd_seen &s, cmd_expect &e)
{
	const user_arg &a = *s.arg;
	board_ref &r = ref_[s.board];
	what_ = "KELO_GPIO";
	if (!a.readable(sizeof(kelo_gpio_s))) {
		e.ret = res_efault;
		check(s.log.empty(), "failed copy in logs nothing");
		return;
	}
	kelo_gpio_s rec;
	std::memcpy(&rec, a.bytes.data() + a.off, sizeof(rec));
	trace("pin record cmd %u num %u value %u", rec.cmd, rec.num, rec.value);
	e.ret = res_efault;
	if (rec.num >= KELO_PIO_COUNT) {
		check(s.log == format("\n pio num  %d over", int(rec.num)), "range refusal line");
		return;
	}
	const pin_oracle &pin = pin_oracle_table[rec.num];
	if (rec.cmd == KELO_GPIO_GET) {
		if (!pin.readable) {
			check(s.log == format("\n PIO %d not support input", int(rec.num)),
			      "input refusal line");
			return;
		}
		rec.value = (s.levels >> pin.line) & 1;
		e.mem = a.after_copy_out(&rec, sizeof(rec));
		if (a.writable_prefix(sizeof(rec)) == sizeof(rec))
			e.ret = 0;
	} else if (rec.cmd == KELO_GPIO_SET) {
		if (!pin.drivable) {
			check(s.log == format("\n PIO %d not support output", int(rec.num)),
			      "output refusal line");
			return;
		}
		r.expect.push_back({ now_, pin.line, rec.value ? 1 : 0 });
		e.ret = 0;
	} else {
		check(s.log == format("KELO_GPIO not support cmd 0x%x \n", rec.cmd),
		      "sub-command refusal line");
	}
}

void fuzz_run::expect_wdt(const cmd_seen &s, cmd_expect &e)
{
	const user_arg &a = *s.arg;
	board_ref &r = ref_[s.board];
	sim_board &b = host_->board(s.board);
	what_ = "KELO_WDT";
	if (!a.readable(sizeof(kelo_u32))) {
		e.ret = res_efault;
		check(s.log.empty(), "failed copy in logs nothing");
		return;
	}
	kelo_u32 mode = a.u32_at_arg();
	bool tells_mcu = mode == KELO_WDT_ON || mode == KELO_WDT_OFF;
	if (mode == KELO_WDT_ON || mode == KELO_WDT_KICK)
		r.flag = 1;
	else if (mode == KELO_WDT_OFF || mode == KELO_WDT_NOKICK)
		r.flag = 0;
	else
		check(s.log == format("KELO_WDT not support cmd 0x%x \n", mode),
		      "unsupported mode line");
	if (tells_mcu && r.bus) {
		e.xfers = 1;
		int sent = b.model.mcu.wdt_commands - s.wdt_commands;
		if (r.faulted)
			check(sent <= 1, "at most one controller command");
		else
			check(sent == 1 && b.model.mcu.wdt_on == (mode == KELO_WDT_ON),
			      "controller switched as the mode says");
	} else {
		check(b.model.mcu.wdt_commands == s.wdt_commands, "controller left untold");
	}
	if (tells_mcu && !r.bus)
		check(s.log == " kelo_i2c_write_mcu,bus invaild\n", "missing bus line");
}

void fuzz_run::expect_mcu_info(const cmd_seen &s, cmd_expect &e)
{
	const user_arg &a = *s.arg;
	board_ref &r = ref_[s.board];
	sim_board &b = host_->board(s.board);
	int i = s.board;
	what_ = "KELO_MCU_INFO";
	check(ukern::umem_copies().from_user == s.copies.from_user, "nothing copied in");
	if (r.bus) {
		e.xfers = mcu_info_xfers;
		ticks_until(now_ + mcu_info_us);
		check_mcu_info(i);
	} else {
		check(s.log == " get_mcu_info i2c_bus_ptr is null\n", "missing bus line");
		check(!std::memcmp(&b.dev.mcu_info, &s.info_before, sizeof(s.info_before)),
		      "controller information kept without a bus");
	}
	mcu_info_s info = b.dev.mcu_info;
	e.mem = a.after_copy_out(&info, sizeof(info));
	e.ret = a.writable_prefix(sizeof(info)) == sizeof(info) ? 0 : res_efault;
}

void fuzz_run::expect_scan(const cmd_seen &s, cmd_expect &e)
{
	const user_arg &a = *s.arg;
	board_ref &r = ref_[s.board];
	what_ = "KELO_I2C_SCAN";
	check(ukern::umem_copies().from_user == s.copies.from_user, "nothing copied in");
	kelo_u32 found = kelo_u32(count_of(s.log, "Find 0x"));
	if (r.bus) {
		e.xfers = scan_probes;
		check(count_of(s.log, "\nWM addr 0x") == scan_probes, "one line per probe");
		if (!r.faulted)
			check(found == 1u + r.regblock, "controller and register block answer");
	} else {
		check(count_of(s.log, " kelo_i2c_poll,bus invaild\n") == scan_probes,
		      "one missing bus line per probe");
		check(found == 0, "nothing found without a bus");
	}
	e.mem = a.after_copy_out(&found, sizeof(found));
	e.ret = a.writable_prefix(sizeof(found)) == sizeof(found) ? 0 : res_efault;
}

void fuzz_run::expect_reg114(const cmd_seen &s, row rw, cmd_expect &e)
{
	const user_arg &a = *s.arg;
	board_ref &r = ref_[s.board];
	int i = s.board;
	what_ = rw == row_lo ? "KELO_REG114_LO" : "KELO_REG114_HI";
	if (!a.readable(sizeof(kelo_u32))) {
		e.ret = res_efault;
		check(s.log.empty(), "failed copy in logs nothing");
		return;
	}
	kelo_u32 v = a.u32_at_arg();
	if (v > 8) {
		e.ret = res_einval;
		check(s.log.empty(), "refused value logs nothing");
		return;
	}
	/*
	 * The read decides: when it fails nothing is written and the
	 * command says -EIO. A faulty bus may fail it or not.
	 */
	bool read_ok = r.bus && r.regblock && !r.faulted;
	if (r.bus && r.faulted)
		read_ok = s.ret == 0;
	e.ret = read_ok ? 0 : res_eio;
	e.xfers = !r.bus ? 0 : read_ok ? 2 : 1;
	if (!r.bus)
		check(s.log == " cx25821_i2c_read2,bus invaild\n", "missing bus line of the read");
	e.reg_may_change = read_ok;
	if (read_ok)
		check_reg(i, rw, v, s.reg_before);
}

} // namespace kelo_fuzz
