// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_fuzz.cpp - runs one fuzz input against the command entry and checks
 * each step against a reference model of the boards. See kelo_fuzz.h.
 *
 * The kernel stand-ins run in virtual time, so the model can predict every
 * set-pin call to the microsecond: binds drive lines 5, 6 and 7, accepted
 * pin drives drive their line, and ticks fall due exactly every 1000 ms
 * after a bind, also inside the busy waits of a controller read. Board
 * faults make the bus results unpredictable, so while a board has a fault
 * the checks of what crossed the bus (controller identity, scan count,
 * register value) are relaxed to what any fault could produce; everything
 * else stays exact.
 */
#include "kelo_fuzz.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelo_ap.h"
#include "kelo_commands.hpp"
#include "pin_oracle.h"
#include "reg114_oracle.h"
#include "sim_host.h"
#include "test_results.h"
#include "ukern.h"

namespace {


constexpr std::uint64_t tick_us = 1000000;	/* keep-alive period */
constexpr std::uint64_t mcu_info_us = 60000;	/* three controller reads of 20 ms */
constexpr int mcu_info_xfers = 6;		/* request and reply, three times */
constexpr int scan_probes = 128;
constexpr unsigned int max_clock_ms = 5000;	/* longest clock step */

/* Logical pin -> bridge line and capabilities, as the pin table gives them. */
enum row { row_gpio, row_wdt, row_mcu_info, row_scan, row_lo, row_hi, row_none };
constexpr kelo_u32 row_numbers[] = {
	KELO_GPIO, KELO_WDT, KELO_MCU_INFO, KELO_I2C_SCAN, KELO_REG114_LO, KELO_REG114_HI,
};
constexpr int rows = sizeof(row_numbers) / sizeof(row_numbers[0]);

/* The model predicts every command of the catalogue, in its order. */
constexpr bool rows_are_the_catalogue()
{
	if (rows != kelo::command_count)
		return false;
	for (int i = 0; i < rows; i++)
		if (row_numbers[i] != kelo::commands[i].number)
			return false;
	return true;
}
static_assert(rows_are_the_catalogue(), "a model row for each command of kelo_commands.hpp");

row row_of(kelo_u32 cmd)
{
	for (int i = 0; i < rows; i++)
		if (row_numbers[i] == cmd)
			return row(i);
	return row_none;
}

/* Argument values worth trying: the edges of every command's checks. */
constexpr kelo_u32 interesting[] = {
	0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 97, 98, 99, 100, 256,
	0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF,
};
constexpr int interesting_count = sizeof(interesting) / sizeof(interesting[0]);

/* Size fields a near-miss of a command number may carry. */
constexpr kelo_u32 sizes[] = { 0, 1, 2, 3, 4, 5, 8, 11, 12, 13, 16, 0x3FFF };

constexpr int result_params[] = { -110, -6, -5, -1, 0, 1, 2, 128 };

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

/* Reads the input field by field; past its end every field is zero. */
struct reader {
	const std::uint8_t *p;
	std::size_t n;

	bool done() const { return n == 0; }
	std::uint8_t u8()
	{
		if (!n)
			return 0;
		n--;
		return *p++;
	}
	std::uint16_t u16() { return std::uint16_t(u8() | u8() << 8); }
	std::uint32_t u32() { return std::uint32_t(u16()) | std::uint32_t(u16()) << 16; }
};

/* The command's argument: one mapped range (or none) and the address given. */
struct user_arg {
	unsigned long addr = 0;
	unsigned long base = 0;		/* 0: nothing mapped */
	long off = 0;			/* addr - base */
	std::size_t len = 0;
	ukern::prot prot = ukern::prot::read_write;
	std::vector<std::uint8_t> bytes;	/* contents before the command */

	bool covers(std::size_t n) const
	{
		return base && off >= 0 && std::size_t(off) + n <= len;
	}
	bool readable(std::size_t n) const { return covers(n) && prot != ukern::prot::none; }
	/* Bytes a copy of n bytes to addr gets through before it faults. */
	std::size_t writable_prefix(std::size_t n) const
	{
		if (!base || off < 0 || std::size_t(off) >= len || prot != ukern::prot::read_write)
			return 0;
		return std::min(n, len - std::size_t(off));
	}
	kelo_u32 u32_at_arg() const
	{
		kelo_u32 v;
		std::memcpy(&v, bytes.data() + off, sizeof(v));
		return v;
	}
	/* Memory as a copy of src to addr leaves it. */
	std::vector<std::uint8_t> after_copy_out(const void *src, std::size_t n) const
	{
		std::vector<std::uint8_t> out = bytes;
		if (std::size_t k = writable_prefix(n))
			std::memcpy(out.data() + off, src, k);
		return out;
	}
};

/* What the model knows of one board. */
struct board_ref {
	bool bound = false;
	bool bus = true;
	bool regblock = true;
	bool faulted = false;	/* a fault added since the last clear */
	int flag = 0;
	int tog = 0;
	std::uint64_t next_due = 0;
	std::uint64_t pins_seen = 0;	/* set-pin calls already compared */
	std::vector<board::pin_event> expect;
};

/* A command as the board was before it, and what it returned and logged. */
struct cmd_seen {
	int board;
	kelo_u32 cmd;
	const user_arg *arg;
	long ret;
	std::string log;
	kelo_u32 reg_before;
	kelo_u32 levels;
	ukern::copy_counts copies;
	int wdt_commands;
	mcu_info_s info_before;
};

/* What the model expects of a command. */
struct cmd_expect {
	long ret = 0;
	std::uint64_t xfers = 0;
	std::vector<std::uint8_t> mem;	/* the argument's range afterwards */
	bool reg_may_change = false;
};

class fuzz_run {
public:
	explicit fuzz_run(reader &in);
	void run();

private:
	[[noreturn]] void fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	void check(bool ok, const char *what)
	{
		if (!ok)
			fail("%s", what);
	}

	void trace(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	void ticks_until(std::uint64_t t);
	void check_boards();
	kelo_u32 pick_cmd();
	user_arg make_arg();

	void step_cmd(int i);
	/* What the model expects of one command, from what it saw; one per row. */
	void expect_unknown(const cmd_seen &s, cmd_expect &e);
	void expect_gpio(const cmd_seen &s, cmd_expect &e);
	void expect_wdt(const cmd_seen &s, cmd_expect &e);
	void expect_mcu_info(const cmd_seen &s, cmd_expect &e);
	void expect_scan(const cmd_seen &s, cmd_expect &e);
	void expect_reg114(const cmd_seen &s, row rw, cmd_expect &e);
	void step_cmd_unbound(int i, kelo_u32 cmd, const user_arg &a, struct file *file);
	void step_clock();
	void step_bind(int i);
	void step_unbind(int i);
	void step_fault(int i);

	void check_mcu_info(int i);
	void check_reg(int i, row r, kelo_u32 v, kelo_u32 before);

	reader &in_;
	sim_board_config cfg_[2];
	std::unique_ptr<sim_host> host_;
	board_ref ref_[2];
	int boards_ = 1;
	std::uint64_t now_ = 0;
	int step_ = -1;
	const char *what_ = "setup";
};

fuzz_run::fuzz_run(reader &in) : in_(in)
{
	std::uint8_t setup = in_.u8();
	kelo_u32 reg = in_.u32();
	boards_ = (setup & 1) ? 2 : 1;
	for (int i = 0; i < boards_; i++) {
		cfg_[i].has_bus = !(setup & (2 << i));
		cfg_[i].model.regblock_present = !(setup & (8 << i));
		cfg_[i].model.reg114 = reg;
		ref_[i].bus = cfg_[i].has_bus;
		ref_[i].regblock = cfg_[i].model.regblock_present;
	}
	/* Boards of one host share a configuration but for the two switches. */
	host_ = std::make_unique<sim_host>(boards_, cfg_[0]);
	for (int i = 0; i < boards_; i++) {
		sim_board &b = host_->board(i);
		b.has_bus = cfg_[i].has_bus;
		board::init(&b.model, cfg_[i].model);
	}
}

void fuzz_run::fail(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	std::fprintf(stderr, "kelo_fuzz: step %d (%s): %s\n", step_, what_, buf);
	std::abort();
}

/* KELO_FUZZ_TRACE=1 prints every step, to follow a replayed input. */
void fuzz_run::trace(const char *fmt, ...)
{
	static const bool on = std::getenv("KELO_FUZZ_TRACE") != nullptr;
	if (!on)
		return;
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	std::fprintf(stderr, "step %d at %llu us: %s\n", step_, (unsigned long long)now_, buf);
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

/* A command number: one of the table's, a near miss of one, or any. */
kelo_u32 fuzz_run::pick_cmd()
{
	std::uint8_t s = in_.u8();
	kelo_u32 base = kelo::commands[(s >> 2) % kelo::command_count].number;
	switch (s & 3) {
	case 0:
		return base;
	case 1: {
		std::uint8_t v = in_.u8();
		/* The number taken apart, one field changed, put together again. */
		kelo_u32 dir = KELO_IOC_DIR(base), type = KELO_IOC_TYPE_OF(base);
		kelo_u32 nr = KELO_IOC_NR(base), size = KELO_IOC_SIZE(base);
		switch (v & 3) {
		case 0:
			nr = in_.u8();
			break;
		case 1:
			size = sizes[(v >> 2) % (sizeof(sizes) / sizeof(sizes[0]))];
			break;
		case 2:
			dir = kelo_u32(v >> 2 & 3);
			break;
		default:
			type = in_.u8();
			break;
		}
		return KELO_IOC(dir, type, nr, size);
	}
	case 2:
		return base ^ (1u << (in_.u8() % 32));
	default:
		return in_.u32();
	}
}

/* Maps the argument's range, if any, fills it and protects it. */
user_arg fuzz_run::make_arg()
{
	user_arg a;
	std::uint8_t m = in_.u8();
	switch (m & 7) {
	case 5:
		a.addr = ukern::umem_unmapped;
		return a;
	case 6:
		a.addr = 0;
		return a;
	case 7:	/* so close to the top that a copy wraps */
		a.addr = ~0ul - (in_.u8() % 16);
		return a;
	default:
		break;
	}
	static constexpr ukern::prot prots[] = {
		ukern::prot::read_write, ukern::prot::read_write,
		ukern::prot::read_only, ukern::prot::none,
	};
	a.prot = prots[(m >> 3) & 3];
	a.len = in_.u8() % 17;
	a.off = long(in_.u8() % (a.len + 9)) - 4;
	a.bytes.assign(a.len, 0);

	/* Contents at the argument's address, cut off where the range ends. */
	std::uint8_t rec[16] = {};
	switch (m >> 5 & 3) {
	case 0:
		for (std::uint8_t &byte : rec)
			byte = in_.u8();
		break;
	case 1: {
		kelo_u32 v = interesting[in_.u8() % interesting_count];
		std::memcpy(rec, &v, sizeof(v));
		break;
	}
	case 2: {
		std::uint8_t n = in_.u8();
		kelo_gpio_s g = { kelo_u32(in_.u8() % 4),
				  n == 0xFF ? 0xFFFFFFFFu : kelo_u32(n % 14),
				  interesting[in_.u8() % interesting_count] };
		std::memcpy(rec, &g, sizeof(g));
		break;
	}
	default:
		break;
	}
	for (std::size_t k = 0; k < sizeof(rec); k++) {
		long at = a.off + long(k);
		if (at >= 0 && std::size_t(at) < a.len)
			a.bytes[at] = rec[k];
	}

	a.base = ukern::umem_map(a.len, ukern::prot::read_write);
	if (a.len)
		ukern::umem_poke(a.base, a.bytes.data(), a.len);
	ukern::umem_protect(a.base, a.prot);
	a.addr = a.base + a.off;
	return a;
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
	 * the kept bits may lose some of theirs; the field is still exact.
	 */
	bool lost = after == before;
	bool landed = (after & ~keep) == (want & ~keep) &&
		      (after & keep & ~before) == 0;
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

void fuzz_run::step_cmd(int i)
{
	what_ = "command";
	sim_board &b = host_->board(i);
	kelo_u32 cmd = pick_cmd();
	user_arg a = make_arg();
	struct file *file = (in_.u8() & 1) ? reinterpret_cast<struct file *>(0x5a5a0000ul) : nullptr;
	if (!ref_[i].bound) {
		step_cmd_unbound(i, cmd, a, file);
		return;
	}

	cmd_seen s = { i, cmd, &a, 0, {}, host_->reg(i, reg114), host_->levels(i),
		       ukern::umem_copies(), b.model.mcu.wdt_commands, b.dev.mcu_info };
	std::uint64_t xfers = b.model.xfers;
	ukern::log_clear();

	s.ret = host_->ioctl(i, cmd, a.addr, file);

	s.log = ukern::log_text();
	std::vector<std::uint8_t> mem(a.len);
	if (a.len)
		ukern::umem_peek(a.base, mem.data(), a.len);
	cmd_expect e;
	e.mem = a.bytes;
	row rw = row_of(cmd);
	switch (rw) {
	case row_none: expect_unknown(s, e); break;
	case row_gpio: expect_gpio(s, e); break;
	case row_wdt: expect_wdt(s, e); break;
	case row_mcu_info: expect_mcu_info(s, e); break;
	case row_scan: expect_scan(s, e); break;
	case row_lo:
	case row_hi: expect_reg114(s, rw, e); break;
	}

	trace("board %d %s number 0x%08x arg 0x%lx (range %zu bytes, offset %ld): %ld", i,
	      what_, cmd, a.addr, a.len, a.off, s.ret);
	if (s.ret != e.ret)
		fail("number 0x%08x at 0x%lx: result %ld, expected %ld", cmd, a.addr, s.ret, e.ret);
	if (b.model.xfers - xfers != e.xfers)
		fail("%llu transfers, expected %llu",
		     (unsigned long long)(b.model.xfers - xfers), (unsigned long long)e.xfers);
	if (!e.reg_may_change && host_->reg(i, reg114) != s.reg_before)
		fail("register 0x114 changed from 0x%08x to 0x%08x", s.reg_before, host_->reg(i, reg114));
	if (mem != e.mem)
		fail("user memory at 0x%lx (range of %zu bytes, offset %ld) not as expected",
		     a.addr, a.len, a.off);
	if (a.base)
		ukern::umem_unmap(a.base);
}

/* A board that is not bound refuses every command before any work. */
void fuzz_run::step_cmd_unbound(int i, kelo_u32 cmd, const user_arg &a, struct file *file)
{
	what_ = "command for a board that is not bound";
	sim_board &b = host_->board(i);
	kelo_u32 reg_before = host_->reg(i, reg114);
	ukern::copy_counts copies = ukern::umem_copies();
	std::uint64_t xfers = b.model.xfers;
	std::uint64_t pins = b.model.pin_events;
	ukern::log_clear();

	long ret = host_->ioctl(i, cmd, a.addr, file);

	trace("board %d unbound, number 0x%08x: %ld", i, cmd, ret);
	check(ret == res_enodev, "refused with -ENODEV");
	check(ukern::log_text().empty(), "no log line");
	check(ukern::umem_copies().from_user == copies.from_user &&
	      ukern::umem_copies().to_user == copies.to_user, "nothing copied");
	check(b.model.xfers == xfers && b.model.pin_events == pins, "no transfer, no pin call");
	check(host_->reg(i, reg114) == reg_before, "register 0x114 untouched");
	if (a.base)
		ukern::umem_unmap(a.base);
}

void fuzz_run::step_clock()
{
	what_ = "clock";
	unsigned int ms = in_.u16() % (max_clock_ms + 1);
	ukern::advance_ms(ms);
	ticks_until(now_ + std::uint64_t(ms) * 1000);
	trace("clock +%u ms", ms);
}

void fuzz_run::step_bind(int i)
{
	what_ = "bind";
	board_ref &r = ref_[i];
	std::uint64_t xfers = host_->board(i).model.xfers;
	check(host_->bind(i) == 0, "bind returns 0");
	r.expect.push_back({ now_, 5, 1 });
	r.expect.push_back({ now_, 6, 0 });
	r.expect.push_back({ now_, 7, 1 });
	r.flag = 0;
	r.tog = 0;
	r.next_due = now_ + tick_us;
	r.bound = true;
	if (r.bus)
		ticks_until(now_ + mcu_info_us);
	check(host_->board(i).model.xfers - xfers == (r.bus ? mcu_info_xfers : 0),
	      "bind reads the controller information");
	check_mcu_info(i);
	trace("bind board %d", i);
}

void fuzz_run::step_unbind(int i)
{
	what_ = "unbind";
	check(host_->unbind(i) == 0, "unbind returns 0");
	ref_[i].bound = false;
	trace("unbind board %d", i);
}

void fuzz_run::step_fault(int i)
{
	what_ = "fault";
	std::uint8_t s = in_.u8();
	if (s % 5 == 0) {
		host_->clear_faults(i);
		ref_[i].faulted = false;
		trace("board %d faults cleared", i);
		return;
	}
	board::fault f = {};
	const board::fault_kind_row &kind = board::fault_kinds[(s >> 3) % board::fault_kind_rows];
	f.kind = kind.kind;
	switch (in_.u8() & 3) {
	case 0: f.addr = board::mcu_addr7; break;
	case 1: f.addr = cfg_[i].model.regblock_addr; break;
	case 2: f.addr = board::any_addr; break;
	default: f.addr = in_.u8() & 0x7F; break;
	}
	switch (f.kind) {
	case board::fault_short_reply: f.param = in_.u8() % 5; break;
	case board::fault_result:
		f.param = result_params[in_.u8() % (sizeof(result_params) / sizeof(result_params[0]))];
		break;
	case board::fault_late_reply: f.param = int(in_.u32() % 200000); break;
	default:
		/* Any other kind: a parameter within its row's bounds. */
		if (kind.param) {
			long long span = (long long)kind.param_max - kind.param_min + 1;
			f.param = int(kind.param_min + (long long)(in_.u32() % span));
		}
		break;
	}
	f.skip = in_.u8();
	if (host_->add_fault(i, f))
		ref_[i].faulted = true;
	trace("board %d fault kind %d at 0x%x param %d skip %d", i, int(f.kind), f.addr, f.param, f.skip);
}

void fuzz_run::run()
{
	check_boards();
	for (step_ = 0; step_ < kelo_fuzz_max_steps && !in_.done(); step_++) {
		std::uint8_t op = in_.u8();
		int i = (op >> 3 & 1) % boards_;
		switch (op & 7) {
		case 4: step_clock(); break;
		case 5: step_bind(i); break;
		case 6: step_unbind(i); break;
		case 7: step_fault(i); break;
		default: step_cmd(i); break;
		}
		check_boards();
	}
	what_ = "teardown";
	for (int i = 0; i < boards_; i++)
		if (ref_[i].bound)
			step_unbind(i);
	check_boards();
	host_.reset();
	check(ukern::pending_works() == 0, "no tick pending once every board is unbound");
}

} // namespace

void kelo_fuzz_run(const std::uint8_t *data, std::size_t size)
{
	ukern::reset(ukern::clock_mode::virtual_time);
	reader in = { data, size };
	fuzz_run run(in);
	run.run();
	ukern::shutdown();
}
