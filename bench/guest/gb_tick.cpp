// SPDX-License-Identifier: GPL-2.0
/*
 * gb_tick.cpp - the keep-alive tick's period in the guest, from the
 * simulated host's record of every set-pin call (debugfs "pins": sequence,
 * microseconds, line, level). Kicking is switched on with watchdog mode 98
 * (no controller traffic) on every board at once; each tick then drives
 * line 7 once, and the gaps between a board's line-7 calls are its periods.
 *
 * Under load, processes issue commands to every board meanwhile: pin
 * reads, register field sets, mode 98 again, the host's do-nothing ioctl,
 * and (unless told not to) now and then a controller-information read,
 * which sleeps 60 ms in the kernel. None of them drives a line, so the record holds only the
 * ticks' calls and cannot overflow.
 *
 * Where the guest holds the peer module kelo_peer_tick (a bare delayed work
 * re-armed for 1000 ms at the end of each run), it is loaded too and its
 * runs are measured over the same seconds, under the same load: the period
 * the kernel gives any such work here, beside the library's.
 *
 * The tick's CPU: the kernel's workqueue events (tracefs) mark the start and
 * end of every run of a work item; the runs of the library's tick
 * (kelo_work) and of the peer's (peer_run) are timed from them, over the
 * same seconds.
 *
 * Beside the summaries, the JSON carries every period (the tick's, board by
 * board in record order, and the peer's), so the host side can draw them.
 */
#include "gb_tick.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "gb_common.h"
#include "kelo_ap.h"
#include "kelo_simhost_ioctl.h"

namespace gb {
namespace {

constexpr int kick_line = 7;
constexpr double tick_ms = 1000.0;
constexpr int min_periods = 30;
constexpr int mcu_every = 32;		/* load loops per controller read */
constexpr double late_ms = 40.0;	/* a period this far from 1000 ms is listed */
constexpr std::size_t late_listed = 12;

std::string board_dir(int b)
{
	return std::string(KELO_SIMHOST_DEBUGFS) + "/board" + std::to_string(b) + "/";
}

int boards_present()
{
	int n = 0;
	while (access(("/dev/kelo" + std::to_string(n)).c_str(), F_OK) == 0)
		n++;
	return n;
}

/*
 * Reloads the host module with the board count asked for; where the host
 * refuses it, with the largest count it takes below it. Returns the count.
 */
int load_host(int want)
{
	if (boards_present() == want)
		return want;
	if (std::system("rmmod kelo_simhost") != 0)
		die("rmmod kelo_simhost failed");
	for (int n = want; n >= 1; n = n > 8 ? 8 : n - 1) {
		std::string cmd = "insmod /kelo/kelo_simhost.ko boards=" + std::to_string(n) +
				  " 2>/dev/null";
		if (std::system(cmd.c_str()) == 0) {
			if (n != want)
				std::printf("tick: the host module refuses boards=%d; measuring %d boards\n",
					    want, n);
			return n;
		}
		if (n == 1)
			break;
	}
	die("insmod kelo_simhost failed");
}

/* Counters of the load processes, in memory they share with the parent. */
struct load_counts {
	std::atomic<unsigned long> ops;
	std::atomic<unsigned long> mcu_reads;
	std::atomic<int> stop;
};

[[noreturn]] void load_loop(int boards, bool mcu, load_counts *c, int seed)
{
	std::vector<int> fds;
	for (int b = 0; b < boards; b++)
		fds.push_back(open_board(b));
	unsigned long loops = 0;
	while (!c->stop.load(std::memory_order_relaxed)) {
		unsigned long ops = 0;
		for (int b = 0; b < boards; b++) {
			kelo_gpio_s rec = { KELO_GPIO_GET, 4, 0 };
			kelo_u32 field = kelo_u32((loops + unsigned(b)) % 9);
			kelo_u32 mode = KELO_WDT_KICK;
			if (ioctl(fds[b], KELO_GPIO, &rec) < 0 || ioctl(fds[b], KELO_REG114_LO, &field) < 0 ||
			    ioctl(fds[b], KELO_WDT, &mode) < 0 || ioctl(fds[b], KELO_SIMHOST_NOP, 0) < 0)
				die_errno("load command");
			ops += 4;
		}
		if (mcu && (loops + unsigned(seed)) % mcu_every == 0) {
			mcu_info_s info;
			if (ioctl(fds[loops % unsigned(boards)], KELO_MCU_INFO, &info) < 0)
				die_errno("load KELO_MCU_INFO");
			ops++;
			c->mcu_reads.fetch_add(1, std::memory_order_relaxed);
		}
		c->ops.fetch_add(ops, std::memory_order_relaxed);
		loops++;
	}
	_exit(0);
}

const char peer_ko[] = "/usr/bin/kelo_peer_tick.ko";
const char peer_stamps[] = "/sys/kernel/debug/kelo_peer_tick/stamps";

/* Loads the peer module when the guest has it; whether it runs. */
bool load_peer()
{
	if (access(peer_ko, R_OK) != 0)
		return false;
	if (access(peer_stamps, F_OK) != 0 &&
	    std::system((std::string("insmod ") + peer_ko).c_str()) != 0)
		die("insmod kelo_peer_tick failed");
	return true;
}

/* The peer's runs since its stamps were cleared: periods in ms and in jiffies. */
void peer_periods(std::vector<double> &ms, std::vector<long> &jiffies)
{
	std::istringstream in(read_file(peer_stamps));
	unsigned long run, jf, last_jf = 0;
	unsigned long long us, last_us = 0;
	bool first = true;
	while (in >> run >> us >> jf) {
		if (!first) {
			ms.push_back(double(us - last_us) / 1000.0);
			jiffies.push_back(long(jf - last_jf));
		}
		first = false;
		last_us = us;
		last_jf = jf;
	}
}

/*
 * Mean, stdev, min, max, worst |p - 1000| and its 99th percentile (nearest
 * rank) of a list of periods. The worst is one period and moves with any
 * stall of the guest's CPUs on a busy host; the percentile less so.
 */
struct period_stats {
	double mean, stdev, lo, hi, worst, p99;
	long mode;
	int mode_count;
};

period_stats stats_of(const std::vector<double> &periods)
{
	period_stats st = { mean(periods), stdev(periods), periods[0], periods[0], 0, 0, 0, 0 };
	std::map<long, int> histogram;	/* period rounded to 1 ms */
	std::vector<double> dev;
	for (double p : periods) {
		dev.push_back(std::fabs(p - tick_ms));
		st.worst = std::max(st.worst, dev.back());
		st.lo = std::min(st.lo, p);
		st.hi = std::max(st.hi, p);
		histogram[std::lround(p)]++;
	}
	for (const auto &h : histogram)
		if (h.second > st.mode_count) {
			st.mode = h.first;
			st.mode_count = h.second;
		}
	std::sort(dev.begin(), dev.end());
	st.p99 = dev[std::size_t(std::ceil(0.99 * double(dev.size()))) - 1];
	return st;
}

/* A JSON array of periods in ms, to the record's microsecond. */
std::string periods_json(const std::vector<double> &periods)
{
	std::string out = "[";
	char buf[32];
	for (std::size_t i = 0; i < periods.size(); i++) {
		std::snprintf(buf, sizeof(buf), "%s%.3f", i ? ", " : "", periods[i]);
		out += buf;
	}
	return out + "]";
}

struct pin_call {
	double us;
	int level;
};

/* The line-7 calls of a board's record, oldest first. */
std::vector<pin_call> kick_calls(int b)
{
	std::istringstream in(read_file(board_dir(b) + "pins"));
	std::vector<pin_call> calls;
	unsigned long long seq, us;
	int line, level;
	while (in >> seq >> us >> line >> level)
		if (line == kick_line)
			calls.push_back({ double(us), level });
	return calls;
}

const std::string tracing = "/sys/kernel/tracing/";

/* The workqueue's start and end events recorded from now on; false without tracefs. */
bool trace_begin()
{
	if (access((tracing + "trace").c_str(), F_OK) != 0)
		std::system("mount -t tracefs tracefs /sys/kernel/tracing 2>/dev/null");
	return write_file(tracing + "buffer_size_kb", "4096\n") &&
	       write_file(tracing + "events/workqueue/workqueue_execute_start/enable", "1\n") &&
	       write_file(tracing + "events/workqueue/workqueue_execute_end/enable", "1\n") &&
	       write_file(tracing + "trace", "") && write_file(tracing + "tracing_on", "1\n");
}

/* Each run's length in us, by work function, from the events recorded. */
std::map<std::string, std::vector<double>> trace_runs()
{
	write_file(tracing + "tracing_on", "0\n");
	std::map<std::string, std::vector<double>> runs;
	std::map<std::string, std::pair<std::string, double>> open;	/* by worker: function, start */
	std::istringstream in(read_file(tracing + "trace"));
	std::string line;
	while (std::getline(in, line)) {
		bool start = line.find("workqueue_execute_start:") != std::string::npos;
		bool end = !start && line.find("workqueue_execute_end:") != std::string::npos;
		std::size_t fn = line.rfind("function ");
		std::size_t bracket = line.find(" [");
		std::size_t colon = line.find(": workqueue_execute_");
		if ((!start && !end) || fn == std::string::npos || bracket == std::string::npos ||
		    colon == std::string::npos)
			continue;
		std::string worker = line.substr(0, bracket);
		worker.erase(0, worker.find_first_not_of(' '));
		std::size_t ts = line.rfind(' ', colon - 1);
		double t = std::strtod(line.c_str() + ts + 1, nullptr) * 1e6;
		std::string func = line.substr(fn + 9);
		func = func.substr(0, func.find(' '));
		if (start) {
			open[worker] = { func, t };
		} else {
			auto it = open.find(worker);
			if (it != open.end() && it->second.first == func)
				runs[func].push_back(t - it->second.second);
			if (it != open.end())
				open.erase(it);
		}
	}
	write_file(tracing + "events/workqueue/enable", "0\n");
	return runs;
}

} // namespace

int run_tick(const tick_options &opt)
{
	int boards = load_host(opt.boards);
	bool peer = load_peer();
	std::vector<int> fds;
	for (int b = 0; b < boards; b++) {
		if (!write_file(board_dir(b) + "pins", "clear\n"))
			die("cannot clear the pin record of board " + std::to_string(b));
		fds.push_back(open_board(b));
	}
	for (int b = 0; b < boards; b++) {
		kelo_u32 mode = KELO_WDT_KICK;
		if (ioctl(fds[b], KELO_WDT, &mode) < 0)
			die_errno("KELO_WDT 98");
	}
	if (peer && !write_file(peer_stamps, "clear\n"))
		die("cannot clear the peer module's stamps");

	auto *counts = static_cast<load_counts *>(mmap(nullptr, sizeof(load_counts),
						       PROT_READ | PROT_WRITE,
						       MAP_SHARED | MAP_ANONYMOUS, -1, 0));
	if (counts == MAP_FAILED)
		die_errno("mmap");
	new (counts) load_counts();
	std::vector<pid_t> kids;
	for (int k = 0; k < opt.load; k++) {
		pid_t pid = fork();
		if (pid < 0)
			die_errno("fork");
		if (pid == 0)
			load_loop(boards, opt.load_mcu, counts, k * (mcu_every / 2));
		kids.push_back(pid);
	}
	bool traced = trace_begin();
	std::uint64_t t0 = now_ns();
	sleep(unsigned(opt.seconds));
	counts->stop.store(1);
	for (pid_t pid : kids) {
		int status = 0;
		waitpid(pid, &status, 0);
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			die("a load process failed");
	}
	double secs = double(now_ns() - t0) / 1e9;
	std::map<std::string, std::vector<double>> runs;
	if (traced)
		runs = trace_runs();
	const std::vector<double> &tick_runs = runs["kelo_work"], &peer_runs = runs["peer_run"];

	std::vector<double> periods;
	std::vector<double> board_means;
	struct late_tick {
		int board;
		double at_s;	/* end of the period, since the first kick of any board */
		double ms;
	};
	std::vector<late_tick> late;
	double first_us = 0;
	for (int b = 0; b < boards; b++) {
		std::vector<pin_call> calls = kick_calls(b);
		if (!calls.empty() && (first_us == 0 || calls[0].us < first_us))
			first_us = calls[0].us;
		std::vector<double> mine;
		for (std::size_t i = 0; i < calls.size(); i++) {
			if (i > 0 && calls[i].level == calls[i - 1].level)
				die("board " + std::to_string(b) + ": two kicks at the same level: a tick is missing");
			if (i == 0)
				continue;
			double p = (calls[i].us - calls[i - 1].us) / 1000.0;
			mine.push_back(p);
			if (std::fabs(p - tick_ms) > late_ms)
				late.push_back({ b, calls[i].us, p });
		}
		if (int(mine.size()) < min_periods)
			die("board " + std::to_string(b) + ": only " + std::to_string(mine.size()) +
			    " tick periods recorded");
		board_means.push_back(mean(mine));
		periods.insert(periods.end(), mine.begin(), mine.end());
	}
	for (int fd : fds)
		close(fd);

	period_stats st = stats_of(periods);
	double worst = st.worst, lo = st.lo, hi = st.hi, m = st.mean;
	double ops_per_s = double(counts->ops.load()) / secs;

	std::printf("\ntick %s: %d board(s), %s, %zu periods\n", opt.label, boards,
		    !opt.load ? "idle" : opt.load_mcu ? "under command load" :
		    "under command load without controller reads", periods.size());
	std::printf("  mean %.3f ms (%+.3f ms), stdev %.3f ms, min %.3f, max %.3f, worst deviation %.3f ms, 99th percentile %.3f ms\n",
		    m, m - tick_ms, stdev(periods), lo, hi, worst, st.p99);
	std::printf("  most frequent period %ld ms: %d of %zu; board means %.3f to %.3f ms\n",
		    st.mode, st.mode_count, periods.size(),
		    *std::min_element(board_means.begin(), board_means.end()),
		    *std::max_element(board_means.begin(), board_means.end()));
	std::string late_json;
	for (std::size_t i = 0; i < late.size(); i++) {
		late[i].at_s = (late[i].at_s - first_us) / 1e6;
		if (i < late_listed)
			std::printf("  period of %.3f ms on board %d, ending %.3f s into the run\n",
				    late[i].ms, late[i].board, late[i].at_s);
		json_object l;
		l.num("board", late[i].board).num("at_s", late[i].at_s).num("ms", late[i].ms);
		if (i < late_listed)
			late_json += (late_json.empty() ? "" : ", ") + l.text();
	}
	if (late.size() > late_listed)
		std::printf("  ... %zu periods beyond %.0f ms of 1000 ms in all\n", late.size(), late_ms);
	if (opt.load)
		std::printf("  load: %d processes, %.0f commands/s, %lu controller reads\n", opt.load,
			    ops_per_s, counts->mcu_reads.load());

	json_object cpu_json;
	if (!tick_runs.empty()) {
		double sum = 0;
		for (double r : tick_runs)
			sum += r;
		std::printf("  tick's runs (workqueue events): %zu, median %.1f us, mean %.1f us, max %.1f us; "
			    "%.1f us of CPU per second for %d board(s)\n",
			    tick_runs.size(), median(tick_runs), mean(tick_runs),
			    *std::max_element(tick_runs.begin(), tick_runs.end()), sum / secs, boards);
		cpu_json.num("tick_runs", double(tick_runs.size())).num("tick_run_median_us", median(tick_runs))
			.num("tick_run_mean_us", mean(tick_runs))
			.num("tick_run_max_us", *std::max_element(tick_runs.begin(), tick_runs.end()))
			.num("tick_cpu_us_per_s", sum / secs);
	}
	if (!peer_runs.empty()) {
		std::printf("  peer's runs: %zu, median %.1f us, mean %.1f us\n", peer_runs.size(),
			    median(peer_runs), mean(peer_runs));
		cpu_json.num("peer_runs", double(peer_runs.size())).num("peer_run_median_us", median(peer_runs))
			.num("peer_run_mean_us", mean(peer_runs));
	}

	json_object peer_json;
	if (peer) {
		std::vector<double> pms;
		std::vector<long> pjf;
		peer_periods(pms, pjf);
		if (int(pms.size()) < min_periods)
			die("the peer module ran only " + std::to_string(pms.size() + 1) + " times");
		period_stats ps = stats_of(pms);
		std::map<long, int> jh;
		for (long j : pjf)
			jh[j]++;
		auto jmode = std::max_element(jh.begin(), jh.end(),
					      [](const auto &a, const auto &b) { return a.second < b.second; });
		std::printf("  peer: bare 1000 ms delayed work, same guest, same seconds: %zu periods, mean %.3f ms (%+.3f ms), "
			    "stdev %.3f ms, min %.3f, max %.3f, worst deviation %.3f ms; %ld jiffies apart %d times of %zu\n",
			    pms.size(), ps.mean, ps.mean - tick_ms, ps.stdev, ps.lo, ps.hi, ps.worst,
			    jmode->first, jmode->second, pjf.size());
		std::printf("  library tick minus peer: mean %+.3f ms, worst deviation %+.3f ms\n", m - ps.mean,
			    worst - ps.worst);
		/* Flat keys, so that the host side's field picker finds the tick's own first. */
		peer_json.num("peer_periods", double(pms.size())).num("peer_mean_ms", ps.mean)
			.num("peer_stdev_ms", ps.stdev).num("peer_min_ms", ps.lo).num("peer_max_ms", ps.hi)
			.num("peer_worst_dev_ms", ps.worst).num("peer_p99_dev_ms", ps.p99).num("peer_mode_ms", double(ps.mode))
			.num("peer_mode_count", ps.mode_count).num("peer_mode_jiffies", double(jmode->first))
			.num("peer_mode_jiffies_count", jmode->second)
			.raw("peer_periods_ms", periods_json(pms));
	}

	json_object o;
	o.str("kind", "tick").str("label", opt.label).num("boards_requested", opt.boards)
		.num("boards", boards).num("load_processes", opt.load).num("load_mcu", opt.load_mcu).num("periods", double(periods.size()))
		.num("mean_ms", m).num("stdev_ms", stdev(periods)).num("min_ms", lo).num("max_ms", hi)
		.num("worst_dev_ms", worst).num("p99_dev_ms", st.p99).num("mode_ms", double(st.mode))
		.num("mode_count", st.mode_count)
		.num("board_mean_min_ms", *std::min_element(board_means.begin(), board_means.end()))
		.num("board_mean_max_ms", *std::max_element(board_means.begin(), board_means.end()))
		.num("load_commands_per_s", ops_per_s).num("load_mcu_reads", double(counts->mcu_reads.load()))
		.num("periods_beyond_40ms", double(late.size())).raw("beyond_40ms", "[" + late_json + "]")
		.raw("tick_periods_ms", periods_json(periods));
	std::string json = o.text();
	if (peer)
		json = json.substr(0, json.size() - 1) + ", " + peer_json.text().substr(1);
	if (cpu_json.text() != "{}")
		json = json.substr(0, json.size() - 1) + ", " + cpu_json.text().substr(1);
	emit_json(json);
	return 0;
}

} // namespace gb
