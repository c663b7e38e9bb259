// SPDX-License-Identifier: GPL-2.0
/* stress_host.cpp - the simulated host as the stress tests drive it. */
#include "stress_host.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ukern.h"

// Runs simulated boards under concurrent load and accounts for their set-pin calls. Bind and
// unbind hold a board's lock exclusively and commands hold it shared, while a second mutex guards
// the event records that collect() copies from the model's bounded history. Locks are taken in the
// order board lock, events_lock, model lock. Each binding stores the range of call indexes it
// covers, so calls that fall between two bindings can be counted.
std::atomic<unsigned> stress_host::reg_read_delay_us{ 0 };
std::function<void(struct cx25821_dev *, int, int)> stress_host::set_pin_hook;

namespace {

// Stands in for an end index while the board is bound; bind() tests for it before it does
// arithmetic on end_event.
constexpr std::uint64_t still_bound = ~std::uint64_t(0);

/* The host's transfer, then the register block's delay after a register read. */
int stress_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	int ret = sim_host::op_i2c_xfer(adap, msgs, num);
	unsigned delay = stress_host::reg_read_delay_us.load();
	// A register read is two messages, the second one a read, sent to the register block's
	// address; other transfers are not slowed.
	if (delay && num == 2 && (msgs[1].flags & I2C_M_RD) &&
	    msgs[0].addr == adap->board->bus.i2c_client.addr)
		std::this_thread::sleep_for(std::chrono::microseconds(delay));
	return ret;
}

void stress_set_gpio(struct cx25821_dev *dev, int line, int level)
{
	// Read without a lock, which is why the hook may change only while no board is bound.
	if (stress_host::set_pin_hook)
		stress_host::set_pin_hook(dev, line, level);
	sim_host::op_set_gpio(dev, line, level);
}

} // namespace

double stress_seconds(double default_seconds)
{
	if (const char *s = std::getenv("KELO_STRESS_SECONDS")) {
		double v = std::strtod(s, nullptr);
		// Text that is no number parses as 0, so it falls back to the default, as do zero and
		// negative values.
		if (v > 0)
			return v;
	}
	return default_seconds;
}

std::uint64_t stress_now_us()
{
	return ukern::now_us();
}

stress_host::stress_host(int boards, const sim_board_config &cfg) : host_(boards, cfg)
{
	for (int i = 0; i < boards; i++)
		state_.push_back(std::make_unique<board_state>());
}

stress_host::~stress_host()
{
	// Boards already unbound are skipped by unbind() itself.
	for (int i = 0; i < count(); i++)
		unbind(i);
}

std::uint64_t stress_host::pin_events(int i)
{
	sim_board &b = host_.board(i);
	std::lock_guard<std::mutex> g(b.lock);
	return b.model.pin_events;
}

void stress_host::bind(int i)
{
	board_state &s = *state_[i];
	std::unique_lock<std::shared_mutex> g(s.lock);
	sim_board &b = host_.board(i);
	collect(i);
	{
		// Recorded before the init call below, so set-pin calls made by init belong to the new
		// binding. If the last one ended at 40 and the count is now 42, two calls came while
		// unbound.
		std::lock_guard<std::mutex> e(s.events_lock);
		std::uint64_t now_events = pin_events(i);
		if (!s.bindings.empty() && s.bindings.back().end_event != still_bound)
			s.unbound_events += now_events - s.bindings.back().end_event;
		s.bindings.push_back({ now_events, still_bound, stress_now_us(), 0 });
	}
	b.dev.i2c_bus_ptr = b.has_bus ? &b.bus : nullptr;
	kelo_z7_r10_init(&b.dev, count(), stress_xfer, stress_set_gpio, sim_host::op_get_gpio);
	b.bound = true;
	s.bound = true;
}

void stress_host::unbind(int i)
{
	board_state &s = *state_[i];
	std::unique_lock<std::shared_mutex> g(s.lock);
	if (!s.bound)
		return;
	sim_board &b = host_.board(i);
	kelo_z7_r10_remove(&b.dev, count());
	// Read after remove has returned, so calls made during removal still count as bound.
	std::uint64_t end = pin_events(i);
	std::uint64_t at = stress_now_us();
	b.bound = false;
	s.bound = false;
	collect(i);
	std::lock_guard<std::mutex> e(s.events_lock);
	s.bindings.back().end_event = end;
	s.bindings.back().unbind_us = at;
}

bool stress_host::ioctl(int i, unsigned int cmd, unsigned long arg, long *ret)
{
	board_state &s = *state_[i];
	std::shared_lock<std::shared_mutex> g(s.lock);
	if (!s.bound)
		return false;
	*ret = host_.ioctl(i, cmd, arg);
	return true;
}

bool stress_host::while_bound(int i, const std::function<void()> &f)
{
	board_state &s = *state_[i];
	std::shared_lock<std::shared_mutex> g(s.lock);
	if (!s.bound)
		return false;
	// The shared lock is held throughout, so f must not bind or unbind this same board.
	f();
	return true;
}

void stress_host::collect_locked(int i, board_state &s)
{
	sim_board &b = host_.board(i);
	std::lock_guard<std::mutex> g(b.lock);
	std::uint64_t total = b.model.pin_events;
	// Index of the oldest call still in the history. With 100 calls made and 64 kept it is 36; if
	// only 30 were taken in, six are lost and the overflow is flagged.
	std::uint64_t first = total - board::pin_events_kept(&b.model);
	if (s.seen < first) {
		s.overflowed = true;
		s.seen = first;
	}
	for (; s.seen < total; s.seen++) {
		const board::pin_event &e = *board::pin_event_at(&b.model, s.seen - first);
		s.line_counts[e.line]++;
		bool drivable = e.line == 5 || e.line == 6 || (e.line >= 16 && e.line <= 23);
		if (!drivable)
			s.kept.push_back({ s.seen, e });
	}
}

void stress_host::collect(int i)
{
	board_state &s = *state_[i];
	std::lock_guard<std::mutex> e(s.events_lock);
	collect_locked(i, s);
}

std::vector<stress_event> stress_host::kept_events(int i)
{
	// Done before locking, because collect() takes the same non-recursive mutex.
	collect(i);
	board_state &s = *state_[i];
	std::lock_guard<std::mutex> e(s.events_lock);
	return s.kept;
}

std::uint64_t stress_host::line_count(int i, int line)
{
	collect(i);
	board_state &s = *state_[i];
	std::lock_guard<std::mutex> e(s.events_lock);
	return s.line_counts[line];
}

bool stress_host::overflowed(int i)
{
	// Tells only what earlier collections found; it does not collect by itself.
	board_state &s = *state_[i];
	std::lock_guard<std::mutex> e(s.events_lock);
	return s.overflowed;
}

std::vector<stress_binding> stress_host::bindings(int i)
{
	board_state &s = *state_[i];
	std::lock_guard<std::mutex> e(s.events_lock);
	return s.bindings;
}

std::uint64_t stress_host::events_while_unbound(int i)
{
	// bind() does the adding, so calls since the latest unbind show up only after the next bind.
	board_state &s = *state_[i];
	std::lock_guard<std::mutex> e(s.events_lock);
	return s.unbound_events;
}
