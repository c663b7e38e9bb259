// SPDX-License-Identifier: GPL-2.0
/*
 * Stress in real time: threads issue every command against several boards
 * while the ticks run on the stand-ins' workqueue and boards are unbound and
 * bound again under load. Afterwards no register update may be lost, no
 * set-pin call may fall between an unbind and the next bind, the kick line
 * must alternate once per tick, and the kernel stand-ins must have seen no
 * misuse. Each test runs KELO_STRESS_SECONDS (default a few seconds).
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelo_ap.h"
#include "lcg.h"
#include "reg114_oracle.h"
#include "stress_host.h"
#include "test_results.h"
#include "ukern.h"

namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t tick_us = 1000000;
/* How late the workqueue may run a tick on a loaded machine under a sanitizer. */
constexpr std::uint64_t tick_slack_us = 250000;
constexpr int boards = 3;
/* The default controller: version 1, revision 5, card 3, board 7. */
constexpr mcu_info_s mcu_default = { 1, 5, 3, 7 };
constexpr kelo_u32 scan_default = 2;	/* controller and register block */


/* One thread's user memory: scratch records of each access, and a short one. */
struct thread_mem {
	unsigned long rw = ukern::umem_map(16);
	unsigned long ro = ukern::umem_map(16, ukern::prot::read_only);
	unsigned long none = ukern::umem_map(16, ukern::prot::none);
	unsigned long short_rw = ukern::umem_map(2);

	template <typename T>
	unsigned long put(const T &v)
	{
		ukern::umem_poke(rw, &v, sizeof(v));
		return rw;
	}
	template <typename T>
	T get() { return ukern::umem_get<T>(rw); }
};

struct tally {
	std::atomic<std::uint64_t> ops{ 0 };
	std::atomic<std::uint64_t> skipped{ 0 };	/* board unbound at the time */
	std::atomic<std::uint64_t> lost{ 0 };		/* a field not holding its owner's value */
};

class stress_test : public ::testing::Test {
protected:
	void SetUp() override { ukern::reset(ukern::clock_mode::real_time); }
	void TearDown() override
	{
		host_.reset();
		EXPECT_EQ(ukern::pending_works(), 0);
		std::vector<std::string> w = ukern::warnings();
		EXPECT_TRUE(w.empty()) << w.size() << " kernel misuse warnings, first: " << w.front();
		ukern::shutdown();
		stress_host::reg_read_delay_us = 0;
		stress_host::set_pin_hook = nullptr;
		std::lock_guard<std::mutex> g(wrong_lock_);
		EXPECT_EQ(wrong_count_, 0u) << "first: " << first_wrong_;
	}

	/* A result or state other than expected, seen in a worker thread. */
	void wrong(const std::string &what)
	{
		std::lock_guard<std::mutex> g(wrong_lock_);
		if (!wrong_count_++)
			first_wrong_ = what;
	}
	void expect_ret(long got, long want, const char *what)
	{
		if (got != want)
			wrong(std::string(what) + ": result " + std::to_string(got) +
			      ", expected " + std::to_string(want));
	}

	/* Runs body(stop) on n threads until the budget is spent. */
	template <typename F>
	void run_threads(int n, double seconds, F body)
	{
		std::atomic<bool> stop{ false };
		std::vector<std::thread> threads;
		for (int t = 0; t < n; t++)
			threads.emplace_back([&, t] { body(t, stop); });
		std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
		stop = true;
		for (auto &th : threads)
			th.join();
	}

	std::unique_ptr<stress_host> host_;
	std::mutex wrong_lock_;
	std::uint64_t wrong_count_ = 0;
	std::string first_wrong_;
};

/*
 * Line 7 within one binding: bind's level 1, then the ticks' 0, 1, 0, ...
 * at least a period apart and, where kicking stays on, at most a period
 * and the slack apart. Returns the number of ticks that kicked.
 */
std::uint64_t check_kick_line(const std::vector<stress_event> &kept, const stress_binding &bd,
			      bool always_kicking, std::uint64_t end_us, int board_index)
{
	SCOPED_TRACE("board " + std::to_string(board_index) + ", binding from " +
		     std::to_string(bd.bind_us) + " us");
	std::vector<board::pin_event> line7;
	for (const stress_event &k : kept)
		if (k.index >= bd.first_event && k.index < bd.end_event && k.e.line == 7)
			line7.push_back(k.e);
	if (line7.empty()) {
		ADD_FAILURE() << "bind did not drive line 7";
		return 0;
	}
	EXPECT_EQ(line7[0].level, 1) << "bind drives line 7 high";
	for (std::size_t k = 1; k < line7.size(); k++) {
		EXPECT_EQ(line7[k].level, int(k % 2 == 0)) << "tick " << k << " breaks the alternation";
		std::uint64_t gap = line7[k].time_us - line7[k - 1].time_us;
		EXPECT_GE(gap, tick_us) << "tick " << k << " came early";
		if (always_kicking && k > 1) {
			EXPECT_LE(gap, tick_us + tick_slack_us) << "tick " << k << " came late";
		}
	}
	if (always_kicking) {
		/* Kicking is switched on right after bind: a kick per period until the end. */
		std::uint64_t last = line7.back().time_us;
		EXPECT_LE(end_us - std::min(end_us, last), tick_us + tick_slack_us)
			<< "the ticks stopped " << (end_us - last) << " us before the binding ended";
	}
	return line7.size() - 1;
}

/*
 * Board 0 stays bound and kicking; board 1 is rebound every 1.1 to 1.6 s and
 * kicks; board 2 is rebound every few to 300 ms while its watchdog modes
 * flip kicking on and off. Each register field has one owner thread, each
 * pin group one owner thread. Each kind of thread is a phase of its own.
 */
class command_storm : public stress_test {
protected:
	static constexpr int field_threads = 2 * boards, pin_threads = 2, mode_threads = 1,
			     info_threads = 2;
	static constexpr int threads = field_threads + pin_threads + mode_threads + info_threads + 1;

	stress_host &h() { return *host_; }

	/* Boards 0 and 1 kick from the start of each binding, whatever the mode thread does. */
	void bind_and_kick(int b, thread_mem &mem)
	{
		h().bind(b);
		long ret = 0;
		if (b < 2 && h().ioctl(b, KELO_WDT, mem.put(kelo_u32(KELO_WDT_KICK)), &ret))
			expect_ret(ret, 0, "KELO_WDT after bind");
	}

	void run_thread(int t, std::atomic<bool> &stop)
	{
		thread_mem mem;
		lcg rng{ std::uint32_t(t + 1) };
		if (t < field_threads)
			return own_field(t / 2, t % 2 == 0, rng, mem, stop);
		t -= field_threads;
		if (t < pin_threads)
			return own_pins(kelo_u32(t) * 4, rng, mem, stop);
		t -= pin_threads;
		if (t < mode_threads)
			return switch_modes(rng, mem, stop);
		t -= mode_threads;
		if (t < info_threads)
			return read_whole(rng, mem, stop);
		rebind(rng, mem, stop);
	}

	/* Owner of one field of one board's register 0x114. */
	void own_field(int b, bool lo, lcg &rng, thread_mem &mem, std::atomic<bool> &stop)
	{
		stress_host &h = this->h();
		long ret = 0;
		kelo_u32 cmd = lo ? KELO_REG114_LO : KELO_REG114_HI;
		while (!stop) {
			std::uint32_t r = rng.below(16);
			kelo_u32 v = rng.below(9);
			unsigned long arg = mem.put(v);
			long want = 0;
			if (r == 12 || r == 13) {
				arg = mem.put(r == 12 ? kelo_u32(9) : kelo_u32(0xFFFFFFFF));
				want = res_einval;
			} else if (r == 14) {
				arg = mem.none;
				want = res_efault;
			} else if (r == 15) {
				arg = mem.short_rw;
				want = res_efault;
			}
			if (!h.ioctl(b, cmd, arg, &ret)) {
				fields.skipped++;
				continue;
			}
			fields.ops++;
			expect_ret(ret, want, lo ? "KELO_REG114_LO" : "KELO_REG114_HI");
			if (want == 0)
				last_field[b][lo ? 0 : 1] = int(v);
			int mine = last_field[b][lo ? 0 : 1];
			kelo_u32 reg = h.host().reg(b, reg114);
			if (mine >= 0 && reg114_field(reg, !lo) != kelo_u32(mine))
				fields.lost++;
			/* Leave the board lock to the other commands now and then. */
			std::this_thread::yield();
		}
	}

	/* Owner of pins 0-3 or 4-7 on every board; drives 8 and 9 too. */
	void own_pins(kelo_u32 own, lcg &rng, thread_mem &mem, std::atomic<bool> &stop)
	{
		stress_host &h = this->h();
		long ret = 0;
		while (!stop) {
			int b = int(rng.below(boards));
			std::uint32_t r = rng.below(16);
			if (r < 10) {
				kelo_u32 pin = own + rng.below(4);
				kelo_u32 level = rng.below(2);
				kelo_u32 value = level ? (rng.below(2) ? 1 : 256) : 0;
				if (!h.ioctl(b, KELO_GPIO, mem.put(kelo_gpio_s{ KELO_GPIO_SET, pin, value }), &ret)) {
					pins.skipped++;
					continue;
				}
				h.collect(b);
				pins.ops++;
				expect_ret(ret, 0, "pin drive");
				if (!h.ioctl(b, KELO_GPIO, mem.put(kelo_gpio_s{ KELO_GPIO_GET, pin, 7 }), &ret))
					continue;
				pins.ops++;
				expect_ret(ret, 0, "pin read");
				kelo_gpio_s back = mem.get<kelo_gpio_s>();
				if (back.cmd != KELO_GPIO_GET || back.num != pin || back.value != level)
					wrong("pin " + std::to_string(pin) + " read back " +
					      std::to_string(back.value) + " after driving " +
					      std::to_string(level));
				continue;
			}
			kelo_gpio_s rec{};
			unsigned long arg = 0;
			unsigned int cmd = KELO_GPIO;
			long want = res_efault;
			switch (r) {
			case 10: rec = { KELO_GPIO_SET, 8 + rng.below(2), rng.below(2) }; want = 0; break;
			case 11: rec = { KELO_GPIO_GET, 8 + rng.below(3), 5 }; break;
			case 12: rec = { KELO_GPIO_SET, 11, 1 }; break;
			case 13: rec = { rng.below(3), rng.below(2) ? 12 + rng.below(100) : 0xFFFFFFFFu, 1 }; break;
			case 14: rec = { rng.below(2) ? 0u : 3u, own, 1 }; break;
			default:
				if (rng.below(2)) {
					cmd = KELO_GPIO ^ (1u << rng.below(32));
					want = res_einval;
				}
				break;
			}
			if (r == 15) {
				/* A valid read into memory it cannot be copied back to, or none at all. */
				rec = { KELO_GPIO_GET, own, 9 };
				arg = rng.below(2) ? mem.ro : mem.none;
				ukern::umem_poke(arg, &rec, sizeof(rec));
			} else {
				arg = mem.put(rec);
			}
			kelo_gpio_s before = ukern::umem_get<kelo_gpio_s>(arg);
			if (!h.ioctl(b, cmd, arg, &ret)) {
				pins.skipped++;
				continue;
			}
			h.collect(b);
			pins.ops++;
			expect_ret(ret, want, "refused pin command");
			kelo_gpio_s after = ukern::umem_get<kelo_gpio_s>(arg);
			if (want != 0 && std::memcmp(&before, &after, sizeof(after)))
				wrong("a refused pin command wrote the caller's record");
		}
	}

	/* Boards 0 and 1 keep kicking; board 2 flips it on and off. */
	void switch_modes(lcg &rng, thread_mem &mem, std::atomic<bool> &stop)
	{
		stress_host &h = this->h();
		long ret = 0;
		static constexpr kelo_u32 kick_modes[] = { KELO_WDT_ON, KELO_WDT_KICK, 0, 3, 97, 100 };
		static constexpr kelo_u32 flip_modes[] = { KELO_WDT_ON, KELO_WDT_OFF, KELO_WDT_KICK,
							   KELO_WDT_NOKICK, 5 };
		while (!stop) {
			int b = int(rng.below(boards));
			bool bad = rng.below(32) == 0;
			kelo_u32 mode = b < 2 ? kick_modes[rng.below(6)] : flip_modes[rng.below(5)];
			if (!h.ioctl(b, KELO_WDT, bad ? mem.none : mem.put(mode), &ret)) {
				modes.skipped++;
				continue;
			}
			modes.ops++;
			expect_ret(ret, bad ? res_efault : 0, "KELO_WDT");
		}
	}

	/* Controller information and bus scans; each must come out whole. */
	void read_whole(lcg &rng, thread_mem &mem, std::atomic<bool> &stop)
	{
		stress_host &h = this->h();
		long ret = 0;
		while (!stop) {
			int b = int(rng.below(boards));
			bool scan = rng.below(2) == 0;
			bool ro = rng.below(16) == 0;
			mem.put(kelo_u32(0xA5A5A5A5));
			if (!h.ioctl(b, scan ? KELO_I2C_SCAN : KELO_MCU_INFO, ro ? mem.ro : mem.rw, &ret)) {
				info.skipped++;
				continue;
			}
			info.ops++;
			expect_ret(ret, ro ? res_efault : 0, scan ? "KELO_I2C_SCAN" : "KELO_MCU_INFO");
			if (ro)
				continue;
			if (scan && mem.get<kelo_u32>() != scan_default)
				wrong("scan counted " + std::to_string(mem.get<kelo_u32>()));
			mcu_info_s got = mem.get<mcu_info_s>();
			if (!scan && std::memcmp(&got, &mcu_default, sizeof(got)))
				wrong("controller information came out mixed");
		}
	}

	/* Rebinds: board 1 slowly, board 2 quickly. */
	void rebind(lcg &rng, thread_mem &mem, std::atomic<bool> &stop)
	{
		stress_host &h = this->h();
		std::uint64_t next[boards] = { 0, stress_now_us() + 1100000, stress_now_us() + 5000 };
		while (!stop) {
			for (int b = 1; b < boards; b++) {
				if (stress_now_us() < next[b])
					continue;
				h.unbind(b);
				std::this_thread::sleep_for(milliseconds(rng.below(b == 1 ? 30 : 20)));
				bind_and_kick(b, mem);
				rebinds.ops++;
				next[b] = stress_now_us() + (b == 1 ? 1100000 + rng.below(500000)
								    : 5000 + rng.below(295000));
			}
			std::this_thread::sleep_for(milliseconds(1));
		}
	}

	/* One board after the storm: its line 7, phase word and register; returns its kicks. */
	std::uint64_t check_board(int b, std::uint64_t end_us)
	{
		stress_host &h = this->h();
		std::uint64_t kicks = 0;
		EXPECT_FALSE(h.overflowed(b)) << "set-pin calls went unseen";
		EXPECT_EQ(h.events_while_unbound(b), 0u) << "set-pin calls between an unbind and the next bind";
		std::vector<stress_event> kept = h.kept_events(b);
		for (const stress_event &k : kept)
			EXPECT_EQ(k.e.line, 7) << "line " << k.e.line << " driven at " << k.e.time_us << " us";

		std::vector<stress_binding> bds = h.bindings(b);
		for (const stress_binding &bd : bds) {
			/* Only bindings long enough for a tick to be due show the period. */
			bool long_enough = bd.unbind_us - bd.bind_us > tick_us + tick_slack_us;
			kicks += check_kick_line(kept, bd, b < 2 && long_enough,
						 b == 0 ? end_us : bd.unbind_us, b);
		}
		/* The phase word kept by the last binding matches the kicks it made. */
		std::uint64_t last_kicks = 0;
		for (const stress_event &k : kept)
			if (k.index > bds.back().first_event + 2 && k.e.line == 7)
				last_kicks++;
		EXPECT_EQ(h.host().dev(b)->wdt_tog, int(last_kicks % 2));

		kelo_u32 want = 0xFFFFFFFF;
		if (last_field[b][0] >= 0)
			want = reg114_after(want, false, kelo_u32(last_field[b][0].load()));
		if (last_field[b][1] >= 0)
			want = reg114_after(want, true, kelo_u32(last_field[b][1].load()));
		EXPECT_EQ(h.host().reg(b, reg114), want) << "register 0x114 does not hold the last value of each field";
		return kicks;
	}

	void report(double seconds, std::uint64_t kicks)
	{
		const int n = threads;
		std::uint64_t total = fields.ops + pins.ops + modes.ops + info.ops;
		std::printf("stress: seconds=%.1f threads=%d boards=%d commands=%llu (register=%llu pin=%llu "
			    "watchdog=%llu info_scan=%llu) skipped_unbound=%llu rebinds=%llu kicks=%llu "
			    "lost_updates=%llu set_pin_while_unbound=0\n",
			    seconds, n, boards, (unsigned long long)total, (unsigned long long)fields.ops.load(),
			    (unsigned long long)pins.ops.load(), (unsigned long long)modes.ops.load(),
			    (unsigned long long)info.ops.load(),
			    (unsigned long long)(fields.skipped + pins.skipped + modes.skipped + info.skipped),
			    (unsigned long long)rebinds.ops.load(), (unsigned long long)kicks,
			    (unsigned long long)fields.lost.load());
	}

	std::array<std::array<std::atomic<int>, 2>, boards> last_field;	/* -1: none written */
	tally fields, pins, modes, info, rebinds;
};

TEST_F(command_storm, every_command_from_many_threads_while_ticks_run_and_boards_rebind)
{
	const double seconds = stress_seconds(3.0);
	sim_board_config cfg;
	cfg.model.reg114 = 0xFFFFFFFF;
	host_ = std::make_unique<stress_host>(boards, cfg);
	thread_mem main_mem;
	for (int b = 0; b < boards; b++)
		bind_and_kick(b, main_mem);
	for (auto &b : last_field)
		for (auto &f : b)
			f = -1;

	run_threads(threads, seconds, [&](int t, std::atomic<bool> &stop) { run_thread(t, stop); });

	std::uint64_t end_us = stress_now_us();
	for (int b = 0; b < boards; b++)
		h().unbind(b);
	EXPECT_EQ(ukern::pending_works(), 0) << "a tick is still pending after every unbind";

	std::uint64_t kicks = 0;
	for (int b = 0; b < boards; b++) {
		SCOPED_TRACE("board " + std::to_string(b));
		kicks += check_board(b, end_us);
	}
	EXPECT_EQ(fields.lost, 0u) << "register field updates lost";
	EXPECT_GT(fields.ops, 0u);
	EXPECT_GT(pins.ops, 0u);
	EXPECT_GT(modes.ops, 0u);
	EXPECT_GT(info.ops, 0u);
	EXPECT_GT(kicks, 0u);
	report(seconds, kicks);
}

/*
 * Two threads own the two fields of one register 0x114 and, round after
 * round, each sets its field to a new value at the same moment; the register
 * block is slowed after each read so a read-modify-write takes a while.
 * After each round both fields must hold the round's values: a field that
 * does not has lost its update.
 */
constexpr std::uint64_t race_min_rounds = 200;

struct field_race {
	std::uint64_t rounds = 0;
	std::uint64_t lost = 0;
};

field_race race_fields(stress_host &h, double seconds)
{
	field_race out;
	std::atomic<std::uint64_t> round{ 0 };
	std::atomic<int> done{ 0 };
	std::atomic<bool> stop{ false };
	kelo_u32 values[2] = { 0, 0 };	/* written by the test thread before a round starts */
	std::vector<std::thread> threads;
	for (int t = 0; t < 2; t++) {
		threads.emplace_back([&, t] {
			thread_mem mem;
			std::uint64_t seen = 0;
			for (;;) {
				while (round.load() == seen && !stop)
					std::this_thread::yield();
				if (stop)
					return;
				seen = round.load();
				long ret = 0;
				h.ioctl(0, t == 0 ? KELO_REG114_LO : KELO_REG114_HI, mem.put(values[t]), &ret);
				done++;
			}
		});
	}
	lcg rng{ 100 };
	/*
	 * Runs for the budget and at least race_min_rounds rounds, so a slow or
	 * loaded machine races as often as a fast one; a round that never ends
	 * shows as too few rounds within ten budgets.
	 */
	auto start = std::chrono::steady_clock::now();
	auto end = start + std::chrono::duration<double>(seconds);
	auto give_up = start + std::chrono::duration<double>(10 * seconds);
	for (;;) {
		auto now = std::chrono::steady_clock::now();
		if ((now >= end && out.rounds >= race_min_rounds) || now >= give_up)
			break;
		/* A value other than the field's current one, so a lost update shows. */
		for (kelo_u32 &v : values)
			v = (v + 1 + rng.below(8)) % 9;
		done = 0;
		round++;
		while (done.load() < 2)
			std::this_thread::yield();
		kelo_u32 reg = h.host().reg(0, reg114);
		out.lost += (reg114_field(reg, false) != values[0]) + (reg114_field(reg, true) != values[1]);
		out.rounds++;
	}
	stop = true;
	for (auto &th : threads)
		th.join();
	return out;
}

constexpr unsigned slow_reg_read_us = 100;

/* Races the low and the high field on one board, with the board lock on or off. */
field_race race_on_one_board(std::unique_ptr<stress_host> &host, bool locking)
{
	const double seconds = stress_seconds(1.0);
	sim_board_config cfg;
	cfg.model.reg114 = 0xFFFFFFFF;
	host = std::make_unique<stress_host>(1, cfg);
	host->bind(0);
	stress_host::reg_read_delay_us = slow_reg_read_us;
	ukern::set_locking(locking);
	field_race r = race_fields(*host, seconds);
	ukern::set_locking(true);
	std::printf("stress: locking=%s seconds=%.1f rounds=%llu register_commands=%llu lost_updates=%llu\n",
		    locking ? "on" : "off", seconds, (unsigned long long)r.rounds,
		    (unsigned long long)(2 * r.rounds), (unsigned long long)r.lost);
	return r;
}

TEST_F(stress_test, with_the_board_lock_no_register_field_update_is_lost)
{
	field_race r = race_on_one_board(host_, true);
	EXPECT_GE(r.rounds, race_min_rounds);
	EXPECT_EQ(r.lost, 0u);
}

/*
 * The same race with the board lock switched off loses updates: the lock is
 * what keeps them. (Under TSan the unlocked run is a data race on the bus
 * record by construction, which TSan rightly reports, so it is skipped.)
 */
TEST_F(stress_test, without_the_board_lock_register_field_updates_are_lost)
{
#if defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "the unlocked run races on the bus record by design";
#endif
	field_race r = race_on_one_board(host_, false);
	EXPECT_GE(r.rounds, race_min_rounds);
	/* The two commands of a round overlap nearly always; demand it in a tenth of them. */
	EXPECT_GT(r.lost, r.rounds / 10);
}

/*
 * Unbind while a tick is inside its set-pin call (slowed to 50 ms): unbind
 * returns only after the call has ended, the tick's drive is the binding's
 * last set-pin call, and nothing is pending afterwards. Repeated for the
 * budget, while a second thread keeps switching kicking on and off.
 */
TEST_F(stress_test, unbind_waits_for_a_running_tick_and_no_tick_follows)
{
	const double seconds = stress_seconds(3.0);
	host_ = std::make_unique<stress_host>(2);
	stress_host &h = *host_;
	const std::thread::id test_thread = std::this_thread::get_id();
	std::atomic<bool> in_tick{ false };
	std::atomic<std::uint64_t> tick_done_us{ 0 };
	stress_host::set_pin_hook = [&](struct cx25821_dev *dev, int line, int) {
		if (dev != h.host().dev(0) || line != 7 || std::this_thread::get_id() == test_thread)
			return;
		in_tick = true;
		std::this_thread::sleep_for(milliseconds(50));
		tick_done_us = stress_now_us();
	};

	std::atomic<bool> stop{ false };
	std::atomic<std::uint64_t> flips{ 0 };
	h.bind(1);
	std::thread flipper([&] {
		thread_mem mem;
		lcg rng{ 7 };
		while (!stop) {
			long ret = 0;
			kelo_u32 mode = rng.below(2) ? KELO_WDT_KICK : KELO_WDT_NOKICK;
			if (h.ioctl(1, KELO_WDT, mem.put(mode), &ret))
				flips++;
		}
	});

	thread_mem mem;
	int cycles = 0;
	auto start = std::chrono::steady_clock::now();
	do {
		in_tick = false;
		h.bind(0);
		long ret = 0;
		ASSERT_TRUE(h.ioctl(0, KELO_WDT, mem.put(kelo_u32(KELO_WDT_KICK)), &ret));
		auto wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (!in_tick && std::chrono::steady_clock::now() < wait_until)
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		ASSERT_TRUE(in_tick) << "no tick ran within 5 s of bind";
		h.unbind(0);
		std::uint64_t returned = stress_now_us();
		EXPECT_NE(tick_done_us.load(), 0u);
		EXPECT_LE(tick_done_us.load(), returned) << "unbind returned while the tick was still running";
		/* cancel_delayed_work_sync has returned: board 0's work is idle for good. */
		EXPECT_EQ(h.host().dev(0)->work.pending, 0);
		EXPECT_EQ(h.host().dev(0)->work.running, 0);
		stress_binding bd = h.bindings(0).back();
		std::vector<stress_event> kept = h.kept_events(0);
		ASSERT_FALSE(kept.empty());
		EXPECT_EQ(kept.back().index, bd.end_event - 1) << "the tick's drive ends the binding";
		EXPECT_EQ(kept.back().e.level, 0) << "the first kick after bind drives line 7 low";
		tick_done_us = 0;
		cycles++;
	} while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds));
	stop = true;
	flipper.join();
	std::uint64_t end_us = stress_now_us();
	h.unbind(1);
	EXPECT_EQ(h.events_while_unbound(0), 0u);
	/* Board 1's kick line kept its alternation while its modes flipped under the ticks. */
	check_kick_line(h.kept_events(1), h.bindings(1).back(), false, end_us, 1);
	std::printf("stress: seconds=%.1f unbind_during_tick_cycles=%d mode_flips=%llu\n",
		    seconds, cycles, (unsigned long long)flips.load());
	EXPECT_GE(cycles, 1);
}

} // namespace
