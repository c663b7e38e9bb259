// SPDX-License-Identifier: GPL-2.0
/*
 * stress_host.h - the simulated host as the stress tests drive it: many
 * threads issue commands while others bind and unbind boards, and every
 * set-pin call of every board is kept for the checks afterwards.
 *
 * As the host contract asks, a command is issued only while its board is
 * bound: commands hold the board's lock shared, bind and unbind hold it
 * exclusively, and a command for an unbound board is skipped.
 *
 * Boards are bound with wrapped host operations so a test can make the
 * register block slower (a delay after each register read) or watch the
 * tick's set-pin call; without a delay or hook they just forward to the
 * simulated host.
 */
#ifndef KELO_STRESS_HOST_H
#define KELO_STRESS_HOST_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "sim_host.h"

/* Test budget in seconds: KELO_STRESS_SECONDS, else the given default. */
double stress_seconds(double default_seconds);

/* Microseconds of the real-time clock of the kernel stand-ins. */
std::uint64_t stress_now_us();

/* A set-pin call the host keeps, with its position among all of the board's. */
struct stress_event {
	std::uint64_t index;
	board::pin_event e;
};

/* One binding of a board: the set-pin calls it covers, by absolute index. */
struct stress_binding {
	std::uint64_t first_event;	/* set-pin calls before bind was called */
	std::uint64_t end_event;	/* set-pin calls when unbind returned; ~0 while bound */
	std::uint64_t bind_us;		/* when bind was called */
	std::uint64_t unbind_us;	/* when unbind returned */
};

class stress_host {
public:
	explicit stress_host(int boards, const sim_board_config &cfg = {});
	~stress_host();

	sim_host &host() { return host_; }
	int count() const { return host_.count(); }

	void bind(int i);
	void unbind(int i);
	/* Issues the command if the board is bound; false (and no call) if not. */
	bool ioctl(int i, unsigned int cmd, unsigned long arg, long *ret);
	/* Runs f while the board is bound and cannot be unbound; false if unbound. */
	bool while_bound(int i, const std::function<void()> &f);

	/*
	 * Takes in the board's new set-pin calls: counts them per line and keeps
	 * those on the kick line (7) and on any line that no command may drive
	 * (all but 5, 6, 7 and 16-23). A thread that drives pins calls it after
	 * each drive, so the board's history never overflows unseen.
	 */
	void collect(int i);
	std::vector<stress_event> kept_events(int i);
	std::uint64_t line_count(int i, int line);
	std::vector<stress_binding> bindings(int i);
	/* Set-pin calls made while the board was unbound (must stay 0). */
	std::uint64_t events_while_unbound(int i);
	/* Whether the board's history overflowed before it was collected. */
	bool overflowed(int i);

	/* Device-side delay after every register read transfer (0: none). */
	static std::atomic<unsigned> reg_read_delay_us;
	/* Called before each set-pin call; set only while no board is bound. */
	static std::function<void(struct cx25821_dev *, int line, int level)> set_pin_hook;

private:
	struct board_state {
		std::shared_mutex lock;		/* exclusive: bind, unbind; shared: commands */
		bool bound = false;
		std::mutex events_lock;		/* guards everything below */
		std::uint64_t seen = 0;		/* set-pin calls taken in */
		std::uint64_t line_counts[board::gpio_lines] = {};
		std::vector<stress_event> kept;
		std::vector<stress_binding> bindings;
		std::uint64_t unbound_events = 0;
		bool overflowed = false;
	};
	void collect_locked(int i, board_state &s);
	std::uint64_t pin_events(int i);

	sim_host host_;
	std::vector<std::unique_ptr<board_state>> state_;
};

#endif /* KELO_STRESS_HOST_H */
