// SPDX-License-Identifier: GPL-2.0
/*
 * guest_fuzz.cpp - the library as a kernel module under random commands,
 * in the QEMU guest of tests/guest: several processes (one of them
 * unprivileged) issue command numbers - the six, near misses in each field
 * of the ioctl number, random ones - on both boards of kelo_simhost, with
 * arguments that are valid, NULL, unmapped, read-only, straddling a page
 * boundary into an unmapped page, or kernel addresses, while a controller
 * binds and unbinds the boards, lets commands through to an unbound board
 * (a host that breaks its contract), holds ticks inside set-pin and
 * switches board faults on and off. One more process opens the boards'
 * gpiochips and watchdog devices, requests random lines, keeps alive,
 * stops, starts and closes.
 *
 * Every result must be one the library documents, a number that is not a
 * command must never be carried out, and a bad address must come back as
 * -EFAULT (a good one never, but from the pin command, which so refuses a
 * pin). The kernel's own checkers (on the debug kernels) watch the rest:
 * the harness fails the run on any report line. Afterwards each board must
 * answer as a fresh one does: bound, identity read, register fields and
 * pins set, the tick kicking and stopping on command, and the module's
 * reference count and the kernel's taint as before.
 *
 * Where the kernel has KCOV, each process records the program counters its
 * commands reach in the library module's .text; their offsets are printed
 * as "KELO-FUZZ-KCOV <hex>..." lines for tests/guest_fuzz/kcov_report.py.
 *
 *   --seconds=N   length of the run (default 60)
 *   --procs=N     fuzzing processes, the last one unprivileged (default 4)
 *   --seed=N      first seed (default: from the clock, printed)
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/watchdog.h>
#include <new>
#include <poll.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "board_model.h"
#include "guest_env.h"
#include "guest_workers.h"
#include "kelo_ap.h"
#include "kelo_commands.hpp"
#include "kelo_simhost_ioctl.h"
#include "lcg.h"

namespace {

double fuzz_seconds = 60;
int fuzz_procs = 4;
std::uint64_t fuzz_seed;

constexpr int boards = 2;
constexpr unsigned nobody = 65534;
constexpr int max_procs = 16;

/* KCOV's interface (linux/kcov.h), trace of program counters. */
constexpr unsigned long kcov_init_trace = _IOR('c', 1, unsigned long);
constexpr unsigned long kcov_enable = _IO('c', 100);
constexpr unsigned long kcov_disable = _IO('c', 101);
constexpr unsigned long kcov_trace_pc = 0;
constexpr unsigned long kcov_words = 64 * 1024;
constexpr const char *kcov_path = "/sys/kernel/debug/kcov";
constexpr const char *lib_text = "/sys/module/tavo_lib_cx25821/sections/.text";
constexpr std::uint64_t lib_text_span = 1u << 20;	/* more than the module's text */

bool is_command(unsigned int cmd)
{
	return kelo::command_of(cmd) != nullptr;
}

/* ---- command numbers ---- */

/*
 * One of the catalogue's, or a number one field away from one of them (taken apart
 * and put together again with the interface header's accessors), or any.
 */
unsigned int pick_command(lcg &r)
{
	unsigned int c = r.pick(kelo::commands).number;
	unsigned int dir = KELO_IOC_DIR(c), type = KELO_IOC_TYPE_OF(c);
	unsigned int nr = KELO_IOC_NR(c), size = KELO_IOC_SIZE(c);
	switch (r.below(8)) {
	case 0: case 1: case 2:
		return c;
	case 3:	/* direction */
		dir ^= 1u + r.below(3);
		break;
	case 4: {	/* size */
		const unsigned int sizes[] = { 0u, size - 1u, size + 1u, size * 2u, 0x3fffu };
		size = r.pick(sizes);
		break;
	}
	case 5: {	/* type */
		const unsigned int types[] = { KELO_IOC_TYPE - 1u, KELO_IOC_TYPE + 1u, 0u, 0xffu,
					       KELO_SIMHOST_IOC_TYPE };
		type = r.pick(types);
		break;
	}
	case 6: {	/* number: neighbours, the gap at 4, beyond the last */
		const unsigned int nrs[] = { nr - 1u, nr + 1u, 4u, 7u, 0xffu };
		nr = r.pick(nrs);
		break;
	}
	default:
		return r.u32();
	}
	/* Each field kept to its width: the neighbour of number 0 is 0xff. */
	return KELO_IOC(dir & 0x3u, type & 0xffu, nr & 0xffu, size & 0x3fffu);
}

/* ---- arguments ---- */

enum arg_kind { arg_valid, arg_null, arg_unmapped, arg_read_only, arg_straddle,
		arg_kernel_text, arg_kernel_direct, arg_low, arg_kinds };
const char *const arg_names[arg_kinds] = { "valid", "NULL", "unmapped", "read-only",
					   "straddling", "kernel text", "kernel direct map", "low" };

/* A plausible record for the command in the first bytes of the page. */
void fill_valid(lcg &r, unsigned int cmd, unsigned char *p)
{
	kelo_u32 w[3] = {};
	const kelo_u32 gpio_cmds[] = { KELO_GPIO_GET, KELO_GPIO_SET, 0u, 3u, 0xffffffffu };
	const kelo_u32 modes[] = { KELO_WDT_ON, KELO_WDT_OFF, KELO_WDT_KICK, KELO_WDT_NOKICK, 0u, 3u, 97u, 100u };
	switch (KELO_IOC_NR(cmd)) {
	case 0:
		w[0] = r.below(4) ? r.pick(gpio_cmds) : r.u32();
		w[1] = r.below(4) ? r.below(KELO_PIO_COUNT + 2) : r.u32();
		w[2] = r.below(4) ? r.below(2) : r.u32();
		break;
	case 1:
		w[0] = r.below(4) ? r.pick(modes) : r.u32();
		break;
	default:
		w[0] = r.below(4) ? r.below(12) : r.u32();
		break;
	}
	std::memcpy(p, w, sizeof(w));
}

unsigned long pick_arg(lcg &r, const bad_pages &a, unsigned int cmd, arg_kind *kind)
{
	*kind = static_cast<arg_kind>(r.below(4) ? static_cast<unsigned>(arg_valid) : r.below(arg_kinds));
	unsigned int size = KELO_IOC_SIZE(cmd) ? KELO_IOC_SIZE(cmd) : 4;
	switch (*kind) {
	case arg_valid: {
		unsigned char *p = a.rw + r.below(64);
		fill_valid(r, cmd, p);
		return reinterpret_cast<unsigned long>(p);
	}
	case arg_null:
		return 0;
	case arg_unmapped:
		return a.unmapped + r.below(64);
	case arg_read_only:
		return reinterpret_cast<unsigned long>(a.ro) + r.below(64);
	case arg_straddle:
		return reinterpret_cast<unsigned long>(a.edge) - 1 - r.below(size > 1 ? size - 1 : 1);
	case arg_kernel_text:
		return 0xffffffff81000000ul + r.below(0x100000);
	case arg_kernel_direct:
		return 0xffff888000000000ul + (static_cast<unsigned long>(r.below(0x4000)) << 12);
	default:
		return r.below(0x1000);
	}
}

/* ---- the processes ---- */

enum result_kind { res_ok, res_efault, res_einval, res_eio, res_enodev, res_enotty, res_ebusy, res_other,
		   result_kinds };
const char *const result_names[result_kinds] = { "0", "EFAULT", "EINVAL", "EIO", "ENODEV", "ENOTTY", "EBUSY",
						 "other" };

result_kind classify(long ret)
{
	switch (ret) {
	case 0: return res_ok;
	case -EFAULT: return res_efault;
	case -EINVAL: return res_einval;
	case -EIO: return res_eio;
	case -ENODEV: return res_enodev;
	case -ENOTTY: return res_enotty;
	case -EBUSY: return res_ebusy;
	default: return res_other;
	}
}

struct shared_state {
	std::atomic<std::uint64_t> execs[max_procs];
	std::atomic<std::uint64_t> by_arg[arg_kinds];
	std::atomic<std::uint64_t> commands_run;
	std::atomic<std::uint64_t> by_result[result_kinds];	/* one of the six on a bound board, result 0 */
	std::atomic<std::uint64_t> binds, unbinds, faults_on, faults_off, forwards;
	std::atomic<std::uint64_t> face_ops;	/* gpiochip and watchdog device operations */
	worker_wrongs wrongs;
	std::atomic<bool> stop;
	/* The log reader's: gpiolib's records of a chip removed with lines held. */
	std::atomic<std::uint64_t> chip_removals_held, log_records_lost;
};
shared_state *shared;

/* -EBUSY: KELO_WDT while the faces process holds a board's watchdog device. */
bool documented(unsigned int cmd, long ret)
{
	/* -EBUSY: what the watchdog device owns, its modes and the kick line. */
	return ret == 0 || ret == -EFAULT || ret == -EINVAL || ret == -EIO || ret == -ENODEV ||
	       ret == -ENOTTY || (ret == -EBUSY && (cmd == KELO_WDT || cmd == KELO_GPIO));
}

/* An address the command cannot copy through: anything but our own pages,
 * and our read-only page for a command that copies out. */
bool bad_address(unsigned int cmd, arg_kind kind)
{
	if (kind == arg_read_only)
		return KELO_IOC_DIR(cmd) == KELO_IOC_READ;
	return kind != arg_valid;
}

/* KCOV of this process, if the kernel has it; the PCs go to a set. */
struct kcov {
	int fd = -1;
	unsigned long *area = nullptr;
	std::uint64_t text = 0;
	std::set<std::uint64_t> hit;

	void open_as_root(std::uint64_t lib_base)
	{
		text = lib_base;
		fd = ::open(kcov_path, O_RDWR);
		if (fd < 0)
			return;
		if (::ioctl(fd, kcov_init_trace, kcov_words) != 0) {
			::close(fd);
			fd = -1;
			return;
		}
		void *m = mmap(nullptr, kcov_words * sizeof(unsigned long), PROT_READ | PROT_WRITE,
			       MAP_SHARED, fd, 0);
		if (m == MAP_FAILED) {
			::close(fd);
			fd = -1;
			return;
		}
		area = static_cast<unsigned long *>(m);
		if (::ioctl(fd, kcov_enable, kcov_trace_pc) != 0) {
			::close(fd);
			fd = -1;
		}
	}
	void start()
	{
		if (fd >= 0)
			__atomic_store_n(&area[0], 0ul, __ATOMIC_RELAXED);
	}
	void collect()
	{
		if (fd < 0)
			return;
		unsigned long n = __atomic_load_n(&area[0], __ATOMIC_RELAXED);
		for (unsigned long i = 0; i < n && i + 1 < kcov_words; i++) {
			std::uint64_t pc = area[i + 1];
			if (pc >= text && pc < text + lib_text_span)
				hit.insert(pc - text);
		}
	}
	void save(int index)
	{
		if (fd < 0)
			return;
		::ioctl(fd, kcov_disable, 0);
		std::string path = "/tmp/kelo-kcov." + std::to_string(index);
		FILE *f = std::fopen(path.c_str(), "w");
		if (!f)
			return;
		for (std::uint64_t off : hit)
			std::fprintf(f, "%llx\n", static_cast<unsigned long long>(off));
		std::fclose(f);
	}
};

std::uint64_t read_hex(const char *path)
{
	std::string s = guest::read_file(path);
	return s.empty() ? 0 : std::strtoull(s.c_str(), nullptr, 16);
}

/* One fuzzing process: root, or nobody for the last one. */
[[noreturn]] void run_fuzzer(int index, bool unprivileged, std::uint64_t lib_base)
{
	lcg r{ static_cast<std::uint32_t>(fuzz_seed + 0x9e3779b97f4a7c15ull * (index + 1)) };
	int fds[boards];
	for (int b = 0; b < boards; b++) {
		std::string dev = KELO_SIMHOST_DEVICE + std::to_string(b);
		fds[b] = ::open(dev.c_str(), O_RDWR);
		if (fds[b] < 0) {
			wrong("process %d: open %s: %s", index, dev.c_str(), std::strerror(errno));
			_exit(1);
		}
	}
	kcov cov;
	cov.open_as_root(lib_base);
	if (unprivileged && (setgid(nobody) != 0 || setuid(nobody) != 0 || getuid() != nobody)) {
		wrong("process %d: could not become uid %u", index, nobody);
		_exit(1);
	}
	bad_pages a;
	if (!map_bad_pages(&a, 0x5a)) {
		wrong("process %d: no pages for the arguments", index);
		_exit(3);
	}
	while (!shared->stop.load(std::memory_order_relaxed)) {
		int b = r.below(boards);
		unsigned int cmd = pick_command(r);
		arg_kind kind;
		unsigned long arg = pick_arg(r, a, cmd, &kind);
		cov.start();
		long ret = ::ioctl(fds[b], cmd, arg) < 0 ? -errno : 0;
		cov.collect();
		shared->execs[index].fetch_add(1, std::memory_order_relaxed);
		shared->by_arg[kind].fetch_add(1, std::memory_order_relaxed);
		shared->by_result[classify(ret)].fetch_add(1, std::memory_order_relaxed);
		if (!documented(cmd, ret)) {
			wrong("process %d%s: 0x%08x with a %s argument (0x%lx) on board %d: result %ld",
			      index, unprivileged ? " (unprivileged)" : "", cmd, arg_names[kind], arg, b, ret);
		} else if (!is_command(cmd) && cmd != KELO_SIMHOST_NOP && ret == 0) {
			wrong("process %d: 0x%08x is no command, yet it succeeded on board %d (a %s argument)",
			      index, cmd, b, arg_names[kind]);
		} else if (is_command(cmd) && bad_address(cmd, kind) && ret != -EFAULT && ret != -ENODEV) {
			wrong("process %d: command 0x%08x with a %s argument (0x%lx) on board %d: result %ld, expected %d",
			      index, cmd, arg_names[kind], arg, b, ret, -EFAULT);
		} else if (is_command(cmd) && cmd != KELO_GPIO && !bad_address(cmd, kind) &&
			   kind != arg_read_only && ret == -EFAULT) {
			/* (the pin command answers a pin it refuses with -EFAULT) */
			wrong("process %d: command 0x%08x with a valid argument (0x%lx) on board %d: -EFAULT",
			      index, cmd, arg, b);
		} else if (is_command(cmd) && ret == 0) {
			shared->commands_run.fetch_add(1, std::memory_order_relaxed);
		}
	}
	cov.save(index);
	_exit(0);
}

/* ---- the framework faces ---- */

std::string face_label(int b)
{
	return "kelo-z7-r10 " KELO_SIMHOST_I2C_NAME + std::to_string(b);
}

/* A board's watchdog device or gpiochip node, or "" while it is unbound. */
std::string face_node(int b, bool watchdog)
{
	for (int n = 0; n < 64; n++) {
		std::string node = (watchdog ? "/dev/watchdog" : "/dev/gpiochip") + std::to_string(n);
		std::string label;
		if (watchdog) {
			std::string id_path = "/sys/class/watchdog/watchdog" + std::to_string(n) + "/identity";
			int fd = ::open(id_path.c_str(), O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				continue;
			char id[64] = {};
			if (::read(fd, id, sizeof(id) - 1) > 0 && std::strchr(id, '\n'))
				label.assign(id, std::strchr(id, '\n'));
			::close(fd);
		} else {
			int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				continue;
			gpiochip_info info{};
			if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0)
				label = info.label;
			::close(fd);
		}
		if (label == face_label(b))
			return node;
	}
	return "";
}

/* An errno of a face whose board goes away, or has gone. */
bool gone(int err)
{
	return err == ENODEV || err == ENOENT || err == ENXIO;
}

/*
 * Random line requests on a board's gpiochip: a pin the table cannot read
 * never becomes an input, one it cannot drive never an output, and the
 * kick line neither.
 */
void fuzz_chip(lcg &r, int b)
{
	std::string node = face_node(b, false);
	int chip = node.empty() ? -1 : ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
	if (chip < 0)
		return;
	gpio_v2_line_request req{};
	unsigned pin = r.below(14);	/* 12 and 13 are beyond the chip */
	bool output = r.below(2);
	req.offsets[0] = pin;
	req.num_lines = 1;
	req.config.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
	std::strcpy(req.consumer, "kelo-fuzz");
	int ret = ::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req);
	int err = errno;
	::close(chip);
	shared->face_ops.fetch_add(1, std::memory_order_relaxed);
	/* Pin 10 is the kick line, which the library holds itself. */
	bool allowed = pin < 12 && pin != 10 && (output ? pin < 11 : !(pin >= 8 && pin <= 10));
	if (ret == 0 && !allowed)
		wrong("faces: board %d pin %u granted as an %s", b, pin, output ? "output" : "input");
	if (ret < 0 && allowed && !gone(err))
		wrong("faces: board %d pin %u refused as an %s: %s", b, pin, output ? "output" : "input",
		      std::strerror(err));
	if (ret < 0)
		return;
	for (int i = 0, n = int(r.below(8)); i < n; i++) {
		gpio_v2_line_values v{ r.below(2), 1 };
		::ioctl(req.fd, output ? GPIO_V2_LINE_SET_VALUES_IOCTL : GPIO_V2_LINE_GET_VALUES_IOCTL, &v);
		shared->face_ops.fetch_add(1, std::memory_order_relaxed);
	}
	::close(req.fd);
}

/*
 * A board's watchdog device opened, used at random and closed with the
 * magic character. A close without it leaves the watchdog running, and the
 * watchdog core then holds the library's module for good, as a running
 * watchdog's driver must not unload: the guest tests close so once, here it
 * would leave a reference count the final check cannot tell from a leak.
 */
void fuzz_watchdog(lcg &r, int b)
{
	std::string node = face_node(b, true);
	int fd = node.empty() ? -1 : ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	for (int i = 0, n = int(r.below(10)); i < n; i++) {
		int opt = 0;
		switch (r.below(6)) {
		case 0: (void)!::write(fd, r.below(4) ? "k" : "V", 1); break;
		case 1: ::ioctl(fd, WDIOC_KEEPALIVE, 0); break;
		case 2: ::ioctl(fd, WDIOC_GETTIMEOUT, &opt); break;
		case 3: opt = int(r.below(100)); ::ioctl(fd, WDIOC_SETTIMEOUT, &opt); break;
		case 4:
			opt = r.below(2) ? WDIOS_DISABLECARD : WDIOS_ENABLECARD;
			::ioctl(fd, WDIOC_SETOPTIONS, &opt);
			break;
		default: ::ioctl(fd, WDIOC_GETSTATUS, &opt); break;
		}
		shared->face_ops.fetch_add(1, std::memory_order_relaxed);
		struct timespec ts = { 0, static_cast<long>(r.below(5)) * 1000000L };
		nanosleep(&ts, nullptr);
	}
	(void)!::write(fd, "V", 1);
	::close(fd);
}

[[noreturn]] void run_faces()
{
	lcg r{ static_cast<std::uint32_t>(fuzz_seed ^ 0xface) };
	while (!shared->stop.load(std::memory_order_relaxed)) {
		int b = r.below(boards);
		if (r.below(2))
			fuzz_chip(r, b);
		else
			fuzz_watchdog(r, b);
	}
	_exit(0);
}

/*
 * The kernel log as it is written, from where fd stood when the run began
 * to the record that holds end_mark: a run's log may outgrow the kernel's
 * ring, so it is read while the run goes on. Gives up 10 s after the stop.
 */
[[noreturn]] void run_log_reader(int fd, const std::string &end_mark)
{
	std::uint64_t stopped_at = 0;
	char buf[8192];
	for (;;) {
		ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
		if (n < 0 && errno == EPIPE) {
			shared->log_records_lost++;
			continue;
		}
		if (n > 0) {
			buf[n] = 0;
			if (std::strstr(buf, end_mark.c_str()))
				_exit(0);
			if (std::strstr(buf, guest::chip_removed_with_lines_held))
				shared->chip_removals_held++;
			continue;
		}
		if (shared->stop && !stopped_at)
			stopped_at = guest::now_us();
		if (stopped_at && guest::now_us() - stopped_at > 10000000) {
			wrong("log reader: \"%s\" never came back from /dev/kmsg", end_mark.c_str());
			_exit(1);
		}
		pollfd p = { fd, POLLIN, 0 };
		::poll(&p, 1, 50);
	}
}

/* The controller: bind and unbind, misbehaving host, held ticks, faults.
 * Its KCOV covers what bind and unbind reach of the library. */
[[noreturn]] void run_controller(int index, std::uint64_t lib_base)
{
	lcg r{ static_cast<std::uint32_t>(fuzz_seed ^ 0xc0ffee) };
	kcov cov;
	cov.open_as_root(lib_base);
	/* Any kind of the board model's table, at the controller, the register block or nobody. */
	const char *const fault_addrs[] = { "0x78", "0x44", "0x21" };
	auto pick_fault = [&r, &fault_addrs] {
		const board::fault_kind_row &k = board::fault_kinds[r.below(board::fault_kind_rows)];
		int param = r.below(2) ? k.param_sample : k.param_min;
		return std::string(k.name) + " " + fault_addrs[r.below(3)] + " " +
		       std::to_string(param) + (r.below(4) ? "" : " " + std::to_string(r.below(3)));
	};
	while (!shared->stop.load(std::memory_order_relaxed)) {
		int b = r.below(boards);
		std::string dir = std::string(KELO_SIMHOST_DEBUGFS) + "/board" + std::to_string(b) + "/";
		unsigned int what = r.below(20);
		int ret = 0;
		cov.start();
		if (what < 5) {
			/* Unbound for a moment only, so that most commands find a board. */
			if (guest::write_file(dir + "bound", "0") == 0)
				shared->unbinds.fetch_add(1);
			struct timespec gap = { 0, static_cast<long>(r.below(20)) * 1000000L };
			nanosleep(&gap, nullptr);
			ret = guest::write_file(dir + "bound", "1");
			if (ret == 0)
				shared->binds.fetch_add(1);
		} else if (what < 7) {
			ret = guest::write_file(dir + "forward_unbound", r.below(2) ? "1" : "0");
			shared->forwards.fetch_add(1);
		} else if (what < 8) {
			ret = guest::write_file(dir + "setpin_delay_ms", std::to_string(r.below(3) * 10));
		} else if (what < 15) {
			ret = guest::write_file(dir + "faults", pick_fault());
			if (ret == -ENOSPC)
				ret = guest::write_file(dir + "faults", "clear");
			else
				shared->faults_on.fetch_add(1);
		} else {
			ret = guest::write_file(dir + "faults", "clear");
			shared->faults_off.fetch_add(1);
		}
		cov.collect();
		if (ret != 0)
			wrong("controller: writing %s (action %u): %s", dir.c_str(), what, std::strerror(-ret));
		struct timespec ts = { 0, static_cast<long>(r.below(30)) * 1000000L };
		nanosleep(&ts, nullptr);
	}
	cov.save(index);
	_exit(0);
}

std::uint64_t now_us()
{
	return std::chrono::duration_cast<std::chrono::microseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* ---- the run and what it must leave behind ---- */

class GuestFuzz : public ::testing::Test {};

TEST_F(GuestFuzz, RandomCommandsAndAddressesWhileBoardsComeAndGoLeaveEveryBoardSound)
{
	ASSERT_GE(fuzz_procs, 2);
	ASSERT_LE(fuzz_procs, max_procs);
	shared = map_shared<shared_state>();
	ASSERT_NE(shared, nullptr);
	set_worker_wrongs(&shared->wrongs);
	const long refcnt_before = std::stol(guest::read_file("/sys/module/tavo_lib_cx25821/refcnt"));
	int log_fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	ASSERT_GE(log_fd, 0) << std::strerror(errno);
	ASSERT_GE(::lseek(log_fd, 0, SEEK_END), 0) << std::strerror(errno);
	const std::string log_end = "kelo-guest-fuzz: end of run " + std::to_string(::getpid());
	pid_t log_reader = fork_worker([log_fd, log_end] { run_log_reader(log_fd, log_end); });
	ASSERT_GE(log_reader, 0);
	::close(log_fd);
	const std::string taint_before = guest::read_file("/proc/sys/kernel/tainted");
	const std::uint64_t lib_base = read_hex(lib_text);
	/* Each board's identity as a fresh board gives it, to compare with after. */
	mcu_info_s identity[boards] = {};
	for (int i = 0; i < boards; i++) {
		guest::board b(i);
		b.reset();
		ASSERT_EQ(b.ioctl(KELO_MCU_INFO, &identity[i]), 0) << "board " << i;
	}
	const bool kcov_on = access(kcov_path, R_OK) == 0 && lib_base;
	std::printf("guest_fuzz: seed=%llu processes=%d (the last unprivileged) seconds=%g kcov=%s\n",
		    static_cast<unsigned long long>(fuzz_seed), fuzz_procs, fuzz_seconds, kcov_on ? "on" : "off");
	std::fflush(stdout);

	std::vector<pid_t> pids;
	const std::uint64_t start = now_us();
	for (int i = 0; i < fuzz_procs; i++) {
		pid_t pid = fork_worker([i, lib_base] { run_fuzzer(i, i == fuzz_procs - 1, lib_base); });
		ASSERT_GE(pid, 0);
		pids.push_back(pid);
	}
	pid_t controller = fork_worker([lib_base] { run_controller(fuzz_procs, lib_base); });
	ASSERT_GE(controller, 0);
	pids.push_back(controller);
	pid_t faces = fork_worker([] { run_faces(); });
	ASSERT_GE(faces, 0);
	pids.push_back(faces);

	std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::uint64_t>(fuzz_seconds * 1e6)));
	shared->stop = true;
	EXPECT_EQ(collect_workers(pids), "") << "every process ends with status 0";
	EXPECT_EQ(guest::write_file("/dev/kmsg", log_end + "\n"), 0);
	EXPECT_EQ(collect_workers({ log_reader }), "") << "the log reader reads to the end of the run";
	const double secs = (now_us() - start) / 1e6;

	std::uint64_t execs = 0;
	for (int i = 0; i < fuzz_procs; i++)
		execs += shared->execs[i];
	std::printf("KELO-FUZZ: executions=%llu exec_per_s=%.0f commands_carried_out=%llu binds=%llu unbinds=%llu "
		    "faults_on=%llu faults_off=%llu forward_switches=%llu face_ops=%llu chip_removals_held=%llu\n",
		    static_cast<unsigned long long>(execs), execs / secs,
		    static_cast<unsigned long long>(shared->commands_run.load()),
		    static_cast<unsigned long long>(shared->binds.load()),
		    static_cast<unsigned long long>(shared->unbinds.load()),
		    static_cast<unsigned long long>(shared->faults_on.load()),
		    static_cast<unsigned long long>(shared->faults_off.load()),
		    static_cast<unsigned long long>(shared->forwards.load()),
		    static_cast<unsigned long long>(shared->face_ops.load()),
		    static_cast<unsigned long long>(shared->chip_removals_held.load()));
	std::printf("KELO-FUZZ: by argument:");
	for (int k = 0; k < arg_kinds; k++)
		std::printf(" %s=%llu", arg_names[k], static_cast<unsigned long long>(shared->by_arg[k].load()));
	std::printf("\nKELO-FUZZ: by result:");
	for (int k = 0; k < result_kinds; k++)
		std::printf(" %s=%llu", result_names[k], static_cast<unsigned long long>(shared->by_result[k].load()));
	std::printf("\n");
	EXPECT_EQ(shared->wrongs.count.load(), 0u) << "first: " << shared->wrongs.first;
	/* A run where nothing was carried out or the boards never moved tested nothing. */
	EXPECT_GT(shared->commands_run.load(), 0u);
	EXPECT_GT(shared->binds.load() + shared->unbinds.load(), 0u);
	EXPECT_GT(shared->face_ops.load(), 0u);

	/* Coverage: the offsets every process reached in the module's .text. */
	std::set<std::uint64_t> hit;
	for (int i = 0; kcov_on && i <= fuzz_procs; i++) {	/* the controller's last */
		std::string text = guest::read_file("/tmp/kelo-kcov." + std::to_string(i));
		for (std::size_t pos = 0; pos < text.size();) {
			std::size_t end = text.find('\n', pos);
			if (end == std::string::npos)
				end = text.size();
			if (end > pos)
				hit.insert(std::strtoull(text.substr(pos, end - pos).c_str(), nullptr, 16));
			pos = end + 1;
		}
	}
	std::string line;
	for (std::uint64_t off : hit) {
		char buf[24];
		std::snprintf(buf, sizeof(buf), " %llx", static_cast<unsigned long long>(off));
		line += buf;
		if (line.size() > 200) {
			std::printf("KELO-FUZZ-KCOV%s\n", line.c_str());
			line.clear();
		}
	}
	if (!line.empty())
		std::printf("KELO-FUZZ-KCOV%s\n", line.c_str());
	std::fflush(stdout);

	/* Each board as a fresh one: bound, no faults, and answering. */
	guest::board brd[boards] = { guest::board(0), guest::board(1) };
	for (auto &b : brd) {
		SCOPED_TRACE("board " + std::to_string(b.index()));
		ASSERT_EQ(guest::write_file(b.path("forward_unbound"), "0"), 0);
		ASSERT_EQ(guest::write_file(b.path("setpin_delay_ms"), "0"), 0);
		b.clear_faults();
		/*
		 * A watchdog device whose magic close failed with the
		 * controller still owns kicking, and the watchdog core still
		 * holds the module for it: a stop that succeeds gives both back.
		 */
		if (b.bound() && b.wdt(KELO_WDT_NOKICK) == -EBUSY) {
			std::string node = face_node(b.index(), true);
			int fd = node.empty() ? -1 : ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
			if (fd >= 0) {
				(void)!::write(fd, "V", 1);
				::close(fd);
			}
			if (b.wdt(KELO_WDT_NOKICK) == -EBUSY)
				b.unbind();
		}
		if (!b.bound())
			b.bind();
		EXPECT_EQ(b.rec("bound"), 1);
		EXPECT_EQ(b.rec("in_setpin"), 0);

		mcu_info_s info{};
		ASSERT_EQ(b.ioctl(KELO_MCU_INFO, &info), 0);
		const mcu_info_s &was = identity[b.index()];
		EXPECT_EQ(info.version, was.version);
		EXPECT_EQ(info.reversion, was.reversion);
		EXPECT_EQ(info.card_id, was.card_id);
		EXPECT_EQ(info.board_id, was.board_id);

		b.set_reg(0x114, 0xffffffffu);
		kelo_u32 lo = 3, hi = 5;
		ASSERT_EQ(b.ioctl(KELO_REG114_LO, &lo), 0);
		ASSERT_EQ(b.ioctl(KELO_REG114_HI, &hi), 0);
		EXPECT_EQ(b.reg(0x114), (0xffffffffu & 0xFF70FF70u) | 0x3u | (0x5u << 16));

		for (kelo_u32 v : { 1u, 0u }) {
			kelo_u32 got = 2;
			ASSERT_EQ(b.pin_set(0, v), 0);
			ASSERT_EQ(b.pin_get(0, &got), 0);
			EXPECT_EQ(got, v);
		}
	}

	/* The tick: kicking line 7 once a second on KICK, silent after NOKICK. */
	constexpr int kick_line = 7;
	std::uint64_t seq[boards];
	for (auto &b : brd) {
		ASSERT_EQ(b.wdt(KELO_WDT_KICK), 0);
		seq[b.index()] = b.pin_seq();
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(2600));
	for (auto &b : brd) {
		EXPECT_GE(b.line_since(kick_line, seq[b.index()]).size(), 2u) << "board " << b.index();
		ASSERT_EQ(b.wdt(KELO_WDT_NOKICK), 0);
	}
	/* A tick already running when NOKICK came may still toggle once. */
	std::this_thread::sleep_for(std::chrono::milliseconds(1200));
	for (auto &b : brd)
		seq[b.index()] = b.pin_seq();
	std::this_thread::sleep_for(std::chrono::milliseconds(2600));
	for (auto &b : brd)
		EXPECT_EQ(b.line_since(kick_line, seq[b.index()]).size(), 0u) << "board " << b.index();

	/*
	 * The faces process holds one line at a time: a removal that met it
	 * held leaves one reference where gpiolib keeps it for good.
	 */
	std::uint64_t held = shared->chip_removals_held;
	long kept = guest::gpiolib_keeps_removed_lines_module() ? long(held) : 0;
	EXPECT_EQ(shared->log_records_lost.load(), 0u) << "the count of chip removals with a line held may be short";
	EXPECT_EQ(std::stol(guest::read_file("/sys/module/tavo_lib_cx25821/refcnt")), refcnt_before + kept)
		<< held << " chip removals with a line held";
	EXPECT_EQ(guest::read_file("/proc/sys/kernel/tainted"), taint_before);
}

} // namespace

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	fuzz_seed = static_cast<std::uint64_t>(time(nullptr));
	for (int i = 1; i < argc; i++) {
		if (std::strncmp(argv[i], "--seconds=", 10) == 0)
			fuzz_seconds = std::atof(argv[i] + 10);
		else if (std::strncmp(argv[i], "--procs=", 8) == 0)
			fuzz_procs = std::atoi(argv[i] + 8);
		else if (std::strncmp(argv[i], "--seed=", 7) == 0)
			fuzz_seed = std::strtoull(argv[i] + 7, nullptr, 0);
	}
	return RUN_ALL_TESTS();
}
