// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_fuzz.cpp - runs one fuzz input against the command entry, step by
 * step (commands, clock, binds, unbinds, faults), and has the reference
 * model check each. See kelo_fuzz.h.
 */
#include "kelo_fuzz.h"

#include "fuzz_run.h"
#include "reg114_oracle.h"
#include "test_results.h"

namespace kelo_fuzz {
namespace {

// One input drives a simulated host and a model of what it should do, side by side. The run loop
// takes an opening byte for each step, the step acts on the host and moves ref_ forward to match,
// and check_boards then compares the two. Steps read their fields from the shared reader in_, so
// the order of the reads fixes what an input means. The first mismatch aborts the process, so no
// step has to recover from one.
constexpr int result_params[] = { -110, -6, -5, -1, 0, 1, 2, 128 };

} // namespace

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

void fuzz_run::step_cmd(int i)
{
	what_ = "command";
	sim_board &b = host_->board(i);
	kelo_u32 cmd = pick_cmd();
	user_arg a = make_arg();
	// Taken before the bound test, so a command uses up the same input bytes whether or not its
	// board is bound.
	struct file *file = (in_.u8() & 1) ? reinterpret_cast<struct file *>(0x5a5a0000ul) : nullptr;
	if (!ref_[i].bound) {
		step_cmd_unbound(i, cmd, a, file);
		return;
	}

	// The state before the command, which the expect functions predict from; ret and log are
	// filled in after the call.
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
	// The default expectation is result 0, no transfers, and memory and register unchanged; the
	// expect functions start from that.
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
	// fail prints these texts as they stand, so each states what should have held, not what went
	// wrong.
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
	// ticks_until takes an absolute time in microseconds: 250 ms moves the target by 250000.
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
	// Counted from the start of the bind, so the first tick falls due 940 ms after the 60 ms of
	// controller reads end.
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
	// The run loop also sends unbinds to boards that are not bound, and those must return 0 too.
	check(host_->unbind(i) == 0, "unbind returns 0");
	ref_[i].bound = false;
	trace("unbind board %d", i);
}

void fuzz_run::step_fault(int i)
{
	what_ = "fault";
	std::uint8_t s = in_.u8();
	// One byte serves twice: 9 % 5 is 4, so a fault is added, and 9 >> 3 is 1, which picks
	// fault_short_reply. A zero byte clears, and so does an input that ends here.
	if (s % 5 == 0) {
		host_->clear_faults(i);
		ref_[i].faulted = false;
		ref_[i].bits_may_rise = false;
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
			// Needs 64 bits: bounds spanning all of int give 4294967296 values. A row from 0 to 10
			// has span 11, so a field of 25 gives 3.
			long long span = (long long)kind.param_max - kind.param_min + 1;
			f.param = int(kind.param_min + (long long)(in_.u32() % span));
		}
		break;
	}
	f.skip = in_.u8();
	// A refused fault, as when the list is full, must not loosen the model. The flags add up until
	// the faults are cleared.
	if (host_->add_fault(i, f)) {
		ref_[i].faulted = true;
		ref_[i].bits_may_rise |= fault_may_set_bits(f.kind);
	}
	trace("board %d fault kind %d at 0x%x param %d skip %d", i, int(f.kind), f.addr, f.param, f.skip);
}

void fuzz_run::run()
{
	check_boards();
	for (step_ = 0; step_ < kelo_fuzz_max_steps && !in_.done(); step_++) {
		std::uint8_t op = in_.u8();
		// With one board the modulo sends every step to board 0. With two, 0x0D is a bind (low
		// bits 5) of board 1 (bit 3 set).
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
	// The host goes before the count of pending work, and before kelo_fuzz_run shuts ukern down,
	// which happens while the run object still exists.
	host_.reset();
	check(ukern::pending_works() == 0, "no tick pending once every board is unbound");
}

} // namespace kelo_fuzz

void kelo_fuzz_run(const std::uint8_t *data, std::size_t size)
{
	ukern::reset(ukern::clock_mode::virtual_time);
	kelo_fuzz::reader in = { data, size };
	kelo_fuzz::fuzz_run run(in);
	run.run();
	ukern::shutdown();
}
