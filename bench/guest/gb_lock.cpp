// SPDX-License-Identifier: GPL-2.0
/*
 * gb_lock.cpp - contention on one board, in the guest.
 *
 * Callers' CPU: two processes each issue three controller-information
 * reads (KELO_MCU_INFO, each with 60 ms of controller waits in the
 * kernel) to board 0 at once, and each measures its own CPU time over its
 * three commands (CLOCK_PROCESS_CPUTIME_ID: the scheduler's runtime, not
 * tick samples). The baselines, taken in the same round: the nominal
 * 6 x 60 ms, what the waits cost when they are busy, and one process
 * issuing the same three commands alone, whose CPU doubled is what two
 * callers cost when neither waits for the other. A waiter that spins on
 * the lock shows as CPU beyond that.
 *
 * Kick latency: one process issues watchdog mode 98 (no bus traffic) to
 * board 0, at irregular intervals so it meets every phase of the other
 * process's work, and times each command; first with nothing else on the
 * board (the baseline), then while another process scans the bus
 * (KELO_I2C_SCAN back to back), then while another process reads the
 * controller back to back. A kick that waits for the board's lock waits for
 * what the other process is doing.
 */
#include "gb_lock.h"

#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gb_common.h"
#include "kelo_ap.h"
#include "kelo_simhost_ioctl.h"

namespace gb {
namespace {

constexpr int lock_board = 0;
constexpr int reads_per_caller = 3;
constexpr double mcu_wait_ms = 60.0;	/* three controller reads of 20 ms */

double cpu_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void mcu_read(int fd)
{
	mcu_info_s info = {};
	if (ioctl(fd, KELO_MCU_INFO, &info) < 0)
		die_errno("KELO_MCU_INFO");
	if (info.version == 0 && info.board_id == 0)
		die("KELO_MCU_INFO: the controller did not answer");
}

/* What the callers of one round write back, in memory shared with the parent. */
struct caller_result {
	double cpu_ms;		/* over its three commands */
	double wall_ms;
	double rusage_ms;	/* user + system of the whole process, from wait4 */
};

struct shared_round {
	std::atomic<int> ready;
	std::atomic<int> go;
	caller_result r[2];
};

double tv_ms(const struct timeval &tv)
{
	return double(tv.tv_sec) * 1e3 + double(tv.tv_usec) / 1e3;
}

/*
 * Forks n callers that open the board, meet at a start line, issue their
 * three reads and exit; fills sh->r[0..n-1].
 */
void run_callers(shared_round *sh, int n)
{
	sh->ready.store(0);
	sh->go.store(0);
	std::vector<pid_t> kids;
	for (int k = 0; k < n; k++) {
		pid_t pid = fork();
		if (pid < 0)
			die_errno("fork");
		if (pid == 0) {
			int fd = open_board(lock_board);
			sh->ready.fetch_add(1);
			while (!sh->go.load())
				;	/* the parent lets both go at once */
			double c0 = cpu_ms();
			std::uint64_t t0 = now_ns();
			for (int i = 0; i < reads_per_caller; i++)
				mcu_read(fd);
			sh->r[k].wall_ms = double(now_ns() - t0) / 1e6;
			sh->r[k].cpu_ms = cpu_ms() - c0;
			_exit(0);
		}
		kids.push_back(pid);
	}
	while (sh->ready.load() < n)
		usleep(1000);
	sh->go.store(1);
	for (int k = 0; k < n; k++) {
		int status = 0;
		struct rusage ru = {};
		if (wait4(kids[std::size_t(k)], &status, 0, &ru) < 0)
			die_errno("wait4");
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			die("a controller-information caller failed");
		sh->r[k].rusage_ms = tv_ms(ru.ru_utime) + tv_ms(ru.ru_stime);
	}
}

struct contend_figures {
	std::vector<double> pair_cpu, pair_rusage, pair_wall, lone_cpu, lone_wall;
};

contend_figures bench_contend(int rounds)
{
	auto *sh = static_cast<shared_round *>(mmap(nullptr, sizeof(shared_round),
						    PROT_READ | PROT_WRITE,
						    MAP_SHARED | MAP_ANONYMOUS, -1, 0));
	if (sh == MAP_FAILED)
		die_errno("mmap");
	new (sh) shared_round();
	contend_figures f;
	run_callers(sh, 1);	/* warm-up */
	for (int r = 0; r < rounds; r++) {
		run_callers(sh, 1);
		f.lone_cpu.push_back(sh->r[0].cpu_ms);
		f.lone_wall.push_back(sh->r[0].wall_ms);
		run_callers(sh, 2);
		f.pair_cpu.push_back(sh->r[0].cpu_ms + sh->r[1].cpu_ms);
		f.pair_rusage.push_back(sh->r[0].rusage_ms + sh->r[1].rusage_ms);
		f.pair_wall.push_back(std::max(sh->r[0].wall_ms, sh->r[1].wall_ms));
	}
	munmap(sh, sizeof(shared_round));
	return f;
}

/* ---- a kick's latency ---- */

double quantile(std::vector<double> v, double q)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	std::size_t i = std::size_t(q * double(v.size() - 1) + 0.5);
	return v[std::min(i, v.size() - 1)];
}

enum class busy { none, scan, mcu };

struct kick_figures {
	std::string name;
	std::vector<double> us;		/* each kick's latency */
	std::vector<double> other_us;	/* each of the other process's commands */
};

/*
 * The other process: the given command back to back on the board until told
 * to stop; the duration of each goes into a shared array.
 */
struct busy_shared {
	std::atomic<int> started;
	std::atomic<int> stop;
	std::atomic<unsigned> n;
	double us[4096];
};

[[noreturn]] void busy_loop(busy what, busy_shared *sh)
{
	int fd = open_board(lock_board);
	sh->started.store(1);
	while (!sh->stop.load()) {
		std::uint64_t t0 = now_ns();
		if (what == busy::scan) {
			kelo_u32 found = 0;
			if (ioctl(fd, KELO_I2C_SCAN, &found) < 0)
				die_errno("KELO_I2C_SCAN");
		} else {
			mcu_read(fd);
		}
		unsigned i = sh->n.fetch_add(1);
		if (i < sizeof(sh->us) / sizeof(sh->us[0]))
			sh->us[i] = double(now_ns() - t0) / 1e3;
	}
	_exit(0);
}

kick_figures bench_kick(busy what, int kicks, const std::string &name)
{
	kick_figures f;
	f.name = name;
	busy_shared *sh = nullptr;
	pid_t pid = -1;
	if (what != busy::none) {
		sh = static_cast<busy_shared *>(mmap(nullptr, sizeof(busy_shared),
						     PROT_READ | PROT_WRITE,
						     MAP_SHARED | MAP_ANONYMOUS, -1, 0));
		if (sh == MAP_FAILED)
			die_errno("mmap");
		new (sh) busy_shared();
		pid = fork();
		if (pid < 0)
			die_errno("fork");
		if (pid == 0)
			busy_loop(what, sh);
		while (!sh->started.load())
			usleep(1000);
		usleep(20000);	/* let it get going */
	}
	int fd = open_board(lock_board);
	/* Irregular gaps (0.1 to 3.3 ms) sample every phase of the other process. */
	unsigned seed = 12345;
	for (int i = 0; i < kicks; i++) {
		seed = seed * 1103515245u + 12345u;
		usleep(100 + (seed >> 16) % 3200);
		kelo_u32 mode = KELO_WDT_KICK;
		std::uint64_t t0 = now_ns();
		if (ioctl(fd, KELO_WDT, &mode) < 0)
			die_errno("KELO_WDT 98");
		f.us.push_back(double(now_ns() - t0) / 1e3);
	}
	kelo_u32 off = KELO_WDT_NOKICK;
	if (ioctl(fd, KELO_WDT, &off) < 0)
		die_errno("KELO_WDT 99");
	close(fd);
	if (sh) {
		sh->stop.store(1);
		int status = 0;
		waitpid(pid, &status, 0);
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			die("the busy process failed");
		unsigned n = std::min<unsigned>(sh->n.load(), sizeof(sh->us) / sizeof(sh->us[0]));
		f.other_us.assign(sh->us, sh->us + n);
		munmap(sh, sizeof(busy_shared));
	}
	return f;
}

} // namespace

int run_lock(int rounds, const char *label)
{
	struct utsname un = {};
	uname(&un);
	contend_figures c = bench_contend(rounds);
	double nominal = 2 * reads_per_caller * mcu_wait_ms;
	double lone2 = 2 * median(c.lone_cpu);
	double pair = median(c.pair_cpu);
	std::printf("\nlock %s on %s: two callers, %d controller reads each, at once on board 0 (%d rounds, medians)\n",
		    label, un.release, reads_per_caller, rounds);
	std::printf("  callers' CPU %.1f ms (wait4: %.1f ms), slowest caller %.1f ms wall\n", pair,
		    median(c.pair_rusage), median(c.pair_wall));
	std::printf("  their controller waits: %.0f ms nominal; one caller alone %.1f ms CPU (x2 = %.1f ms), %.1f ms wall\n",
		    nominal, median(c.lone_cpu), lone2, median(c.lone_wall));
	std::printf("  ratio: %.3f to the nominal waits, %.3f to two lone callers; worst round %.1f ms\n",
		    pair / nominal, pair / lone2, *std::max_element(c.pair_cpu.begin(), c.pair_cpu.end()));

	std::vector<kick_figures> kicks;
	kicks.push_back(bench_kick(busy::none, 400, "idle"));
	kicks.push_back(bench_kick(busy::scan, 400, "while another process scans"));
	kicks.push_back(bench_kick(busy::mcu, 60, "while another process reads the controller"));
	double idle_med = median(kicks[0].us);
	std::printf("\nlock %s on %s: a kick (KELO_WDT 98) on board 0, latency in us\n", label, un.release);
	std::printf("  %-44s %6s %9s %9s %9s %9s %8s  %s\n", "condition", "kicks", "median", "p90",
		    "p99", "max", "ratio", "the other process's command, median");
	std::string kick_json;
	for (const kick_figures &k : kicks) {
		std::string other = k.other_us.empty() ? "-" :
			std::to_string(int(median(k.other_us) + 0.5)) + " us (" +
			std::to_string(k.other_us.size()) + ")";
		std::printf("  %-44s %6zu %9.1f %9.1f %9.1f %9.1f %8.2f  %s\n", k.name.c_str(), k.us.size(),
			    median(k.us), quantile(k.us, 0.9), quantile(k.us, 0.99),
			    *std::max_element(k.us.begin(), k.us.end()), median(k.us) / idle_med,
			    other.c_str());
		json_object o;
		o.str("condition", k.name).num("kicks", double(k.us.size())).num("median_us", median(k.us))
			.num("p90_us", quantile(k.us, 0.9)).num("p99_us", quantile(k.us, 0.99))
			.num("max_us", *std::max_element(k.us.begin(), k.us.end()))
			.num("ratio", median(k.us) / idle_med)
			.num("other_median_us", k.other_us.empty() ? 0 : median(k.other_us))
			.num("other_commands", double(k.other_us.size()));
		kick_json += (kick_json.empty() ? "" : ", ") + o.text();
	}
	std::printf("  ratio: median to the idle median, same run\n");

	json_object top;
	top.str("kind", "lock").str("label", label).str("kernel", un.release).num("rounds", rounds)
		.num("pair_cpu_ms", pair).num("pair_rusage_ms", median(c.pair_rusage))
		.num("pair_cpu_max_ms", *std::max_element(c.pair_cpu.begin(), c.pair_cpu.end()))
		.num("pair_wall_ms", median(c.pair_wall)).num("nominal_wait_ms", nominal)
		.num("lone_cpu_ms", median(c.lone_cpu)).num("lone_wall_ms", median(c.lone_wall))
		.num("ratio_nominal", pair / nominal).num("ratio_lone", pair / lone2)
		.raw("kicks", "[" + kick_json + "]");
	emit_json(top.text());
	return 0;
}

} // namespace gb
