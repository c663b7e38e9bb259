// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_bench.cpp - what one command costs through the library, against a
 * direct call of the host operation the command ends in, on a simulated
 * board in virtual time (the clock only moves when told, so no tick runs
 * and no wait is spent).
 *
 * Each command has a pair of benchmarks, <command>/library (the command
 * entry, as the host's ioctl handler calls it) and <command>/host_op (the
 * host operation alone). The seam's user copies and the board lock are
 * measured on their own as well, since the library pays for them on every
 * command and their cost in user space is the stand-ins', not the kernel's.
 * After the run a summary table gives each command's overhead and ratio.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kelo_os.h"
#include "sim_host.h"
#include "ukern.h"

namespace {

constexpr int bench_pin = 4;		/* logical pin 4 is bridge line 19 */
constexpr int bench_line = 19;
constexpr kelo_u16 reg114 = 0x114;

/* One bound board in virtual time, with its command arguments mapped. */
struct bench_board {
	sim_host host{ 1 };
	unsigned long pin_get;
	unsigned long pin_set[2];
	unsigned long wdt_mode[2];
	unsigned long reg_value;

	bench_board()
	{
		host.bind(0);
		ukern::log_clear();
		pin_get = ukern::umem_map_value(kelo_gpio_s{ KELO_GPIO_GET, bench_pin, 0 });
		pin_set[0] = ukern::umem_map_value(kelo_gpio_s{ KELO_GPIO_SET, bench_pin, 0 });
		pin_set[1] = ukern::umem_map_value(kelo_gpio_s{ KELO_GPIO_SET, bench_pin, 1 });
		wdt_mode[0] = ukern::umem_map_value(kelo_u32(KELO_WDT_KICK));
		wdt_mode[1] = ukern::umem_map_value(kelo_u32(KELO_WDT_NOKICK));
		reg_value = ukern::umem_map_value(kelo_u32(3));
	}
};

/* A fresh kernel and board for one benchmark; torn down at its end. */
struct bench_session {
	bench_session() { ukern::reset(ukern::clock_mode::virtual_time); board = new bench_board; }
	~bench_session()
	{
		delete board;
		if (!ukern::warnings().empty())
			std::fprintf(stderr, "kelo_bench: kernel misuse: %s\n",
				     ukern::warnings().front().c_str());
		ukern::shutdown();
	}
	bench_board *board;
};

/* A command that does not succeed makes its figure meaningless. */
bool command_ok(benchmark::State &state, long ret, const char *what)
{
	if (ret == 0)
		return true;
	state.SkipWithError((std::string(what) + " failed").c_str());
	return false;
}

/* Issues the command through the entry, cycling through its arguments. */
void run_command(benchmark::State &state, bench_board &b, unsigned int cmd,
		 const unsigned long *args, std::size_t nargs, const char *what)
{
	std::size_t k = 0;
	for (auto _ : state) {
		if (!command_ok(state, b.host.ioctl(0, cmd, args[k]), what))
			break;
		k = (k + 1) % nargs;
	}
}

/* ---- pin read: KELO_GPIO get vs the host's read-pins operation ---- */

void pin_read_library(benchmark::State &state)
{
	bench_session s;
	run_command(state, *s.board, KELO_GPIO, &s.board->pin_get, 1, "KELO_GPIO get");
}

void pin_read_host_op(benchmark::State &state)
{
	bench_session s;
	cx25821_dev *dev = s.board->host.dev(0);
	for (auto _ : state) {
		kelo_u32 value = (sim_host::op_get_gpio(dev, bench_line) >> bench_line) & 1u;
		benchmark::DoNotOptimize(value);
	}
}

/* ---- pin drive: KELO_GPIO set vs the host's set-pin operation ---- */

void pin_drive_library(benchmark::State &state)
{
	bench_session s;
	run_command(state, *s.board, KELO_GPIO, s.board->pin_set, 2, "KELO_GPIO set");
}

void pin_drive_host_op(benchmark::State &state)
{
	bench_session s;
	cx25821_dev *dev = s.board->host.dev(0);
	int level = 0;
	for (auto _ : state) {
		sim_host::op_set_gpio(dev, bench_line, level);
		level ^= 1;
	}
}

/* ---- register field: KELO_REG114_LO vs the two transfers of its RMW ---- */

void reg114_set_library(benchmark::State &state)
{
	bench_session s;
	bench_board &b = *s.board;
	run_command(state, b, KELO_REG114_LO, &b.reg_value, 1, "KELO_REG114_LO");
	if (state.error_occurred())
		return;
	kelo_u32 reg = b.host.reg(0, reg114);
	if ((reg & 0x8fu) != 3u)
		state.SkipWithError("register 0x114 does not hold the field");
}

/* The register read (2 messages) and write (1 message) the command makes. */
void reg114_set_host_op(benchmark::State &state)
{
	bench_session s;
	cx25821_i2c *bus = s.board->host.bus(0);
	kelo_u16 addr = bus->i2c_client.addr;
	for (auto _ : state) {
		kelo_u8 reg[2] = { kelo_u8(reg114 >> 8), kelo_u8(reg114) };
		kelo_u8 reply[4] = { 0, 0, 0, 0 };
		i2c_msg rd[2] = { { addr, 0, 2, reg }, { addr, I2C_M_RD, 4, reply } };
		sim_host::op_i2c_xfer(bus->i2c_client.adapter, rd, 2);
		kelo_u32 v = (kelo_u32(reply[0]) | kelo_u32(reply[1]) << 8 |
			      kelo_u32(reply[2]) << 16 | kelo_u32(reply[3]) << 24);
		v = (v & 0xFFFFFF70u) | 3u;
		kelo_u8 frame[6] = { reg[0], reg[1], kelo_u8(v), kelo_u8(v >> 8),
				     kelo_u8(v >> 16), kelo_u8(v >> 24) };
		bus->i2c_client.flags = 0;
		i2c_msg wr = { addr, 0, 6, frame };
		int ret = sim_host::op_i2c_xfer(bus->i2c_client.adapter, &wr, 1);
		if (ret <= 0) {
			state.SkipWithError("register write transfer failed");
			break;
		}
	}
}

/*
 * ---- watchdog modes 98/99: KELO_WDT vs the one store it comes to ----
 * Modes 98 and 99 call no host operation; their whole effect is the enable
 * word, so the baseline is that word's store.
 */

void wdt_mode_library(benchmark::State &state)
{
	bench_session s;
	run_command(state, *s.board, KELO_WDT, s.board->wdt_mode, 2, "KELO_WDT");
}

void wdt_mode_host_op(benchmark::State &state)
{
	bench_session s;
	cx25821_dev *dev = s.board->host.dev(0);
	int k = 0;
	for (auto _ : state) {
		__atomic_store_n(&dev->wdt_flag, k ^ 1, __ATOMIC_RELAXED);
		benchmark::ClobberMemory();
		k ^= 1;
	}
}

/* ---- the seam's costs that every command pays ---- */

void seam_copy_in_12(benchmark::State &state)
{
	bench_session s;
	kelo_gpio_s rec;
	for (auto _ : state) {
		unsigned long left = kelo_os_copy_from_user(&rec, s.board->pin_get, sizeof(rec));
		benchmark::DoNotOptimize(left);
		benchmark::DoNotOptimize(rec);
	}
}

void seam_copy_out_12(benchmark::State &state)
{
	bench_session s;
	kelo_gpio_s rec = { KELO_GPIO_GET, bench_pin, 0 };
	for (auto _ : state) {
		unsigned long left = kelo_os_copy_to_user(s.board->pin_get, &rec, sizeof(rec));
		benchmark::DoNotOptimize(left);
	}
}

void seam_copy_in_4(benchmark::State &state)
{
	bench_session s;
	kelo_u32 v;
	for (auto _ : state) {
		unsigned long left = kelo_os_copy_from_user(&v, s.board->reg_value, sizeof(v));
		benchmark::DoNotOptimize(left);
		benchmark::DoNotOptimize(v);
	}
}

void seam_board_lock(benchmark::State &state)
{
	bench_session s;
	cx25821_dev *dev = s.board->host.dev(0);
	for (auto _ : state) {
		kelo_os_mutex_lock(&dev->kelo_lock);
		kelo_os_mutex_unlock(&dev->kelo_lock);
	}
}

BENCHMARK(pin_read_library)->Name("pin_read/library");
BENCHMARK(pin_read_host_op)->Name("pin_read/host_op");
BENCHMARK(pin_drive_library)->Name("pin_drive/library");
BENCHMARK(pin_drive_host_op)->Name("pin_drive/host_op");
BENCHMARK(reg114_set_library)->Name("reg114_set/library");
BENCHMARK(reg114_set_host_op)->Name("reg114_set/host_op");
BENCHMARK(wdt_mode_library)->Name("wdt_mode_98_99/library");
BENCHMARK(wdt_mode_host_op)->Name("wdt_mode_98_99/host_op");
BENCHMARK(seam_copy_in_12)->Name("seam/copy_from_user_12");
BENCHMARK(seam_copy_out_12)->Name("seam/copy_to_user_12");
BENCHMARK(seam_copy_in_4)->Name("seam/copy_from_user_4");
BENCHMARK(seam_board_lock)->Name("seam/board_lock_unlock");

/*
 * Console output as usual, and the figure of each benchmark kept (its
 * median when repetitions are asked for) for the summary.
 */
class summary_reporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run &r : runs) {
			if (r.error_occurred)
				continue;
			std::string name = r.run_name.function_name;
			bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
			if (r.run_type == Run::RT_Aggregate && !median)
				continue;
			if (median || !ns_.count(name))
				ns_[name] = r.GetAdjustedRealTime() * unit_ns(r.time_unit);
		}
	}

	double ns(const std::string &name) const
	{
		auto it = ns_.find(name);
		return it == ns_.end() ? -1.0 : it->second;
	}

private:
	static double unit_ns(benchmark::TimeUnit u)
	{
		switch (u) {
		case benchmark::kSecond: return 1e9;
		case benchmark::kMillisecond: return 1e6;
		case benchmark::kMicrosecond: return 1e3;
		default: return 1.0;
		}
	}
	std::map<std::string, double> ns_;
};

/* Copies the library makes per command, beyond what the host op does. */
struct summary_row {
	const char *command;
	std::vector<const char *> seam;	/* seam costs the command pays */
};

void print_summary(const summary_reporter &rep)
{
	const summary_row rows[] = {
		{ "pin_read", { "seam/copy_from_user_12", "seam/copy_to_user_12" } },
		{ "pin_drive", { "seam/copy_from_user_12" } },
		{ "reg114_set", { "seam/copy_from_user_4", "seam/board_lock_unlock" } },
		{ "wdt_mode_98_99", { "seam/copy_from_user_4", "seam/board_lock_unlock" } },
	};
	std::printf("\n%-16s %12s %12s %12s %8s %12s %12s\n", "command", "library_ns",
		    "host_op_ns", "overhead_ns", "ratio", "seam_ns", "core_ns");
	for (const summary_row &row : rows) {
		double lib = rep.ns(std::string(row.command) + "/library");
		double op = rep.ns(std::string(row.command) + "/host_op");
		if (lib < 0 || op < 0)
			continue;	/* filtered out or failed */
		double seam = 0;
		bool have_seam = true;
		for (const char *s : row.seam) {
			double v = rep.ns(s);
			if (v < 0)
				have_seam = false;
			seam += v;
		}
		double over = lib - op;
		if (have_seam)
			std::printf("%-16s %12.1f %12.1f %12.1f %8.2f %12.1f %12.1f\n", row.command,
				    lib, op, over, lib / op, seam, over - seam);
		else
			std::printf("%-16s %12.1f %12.1f %12.1f %8.2f %12s %12s\n", row.command,
				    lib, op, over, lib / op, "-", "-");
	}
	std::printf("overhead = library - host_op; seam = the stand-ins' user copies and "
		    "board lock the command makes, timed on their own;\n"
		    "core = overhead - seam, a difference of separately timed figures "
		    "(tens of ns of noise)\n");
}

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 2;
	summary_reporter rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	print_summary(rep);
	benchmark::Shutdown();
	return 0;
}
