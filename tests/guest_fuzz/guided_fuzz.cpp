// SPDX-License-Identifier: GPL-2.0
/*
 * guided_fuzz.cpp - the guided guest fuzz: programs of calls (fuzz_program.h)
 * run by three threads on the two boards of kelo_simhost, in the QEMU
 * guest of tests/guest on a kernel with KCOV, kept in a corpus when they
 * reach code of the two modules that no program reached before.
 *
 * Each thread traces its own calls (KCOV_TRACE_PC, enabled per thread);
 * of the program counters only those in the .text of the library module
 * and of the simulated host count (/sys/module/M/sections/.text, the size
 * from the module's ELF file). A program's signal is the set of those
 * points and of the pairs of points one after the other; a program that
 * adds to the run's signal joins the corpus. A corpus loop of our own, not
 * libFuzzer's extra counters: libFuzzer runs one input at a time through
 * one callback in one thread, where a program here runs on three threads
 * with calls that block (a slow bus, a held set-pin) while the next one
 * goes ahead; its loop would have to be given the counters by hand anyway.
 *
 * The calls of a program go out in order, each to its thread, and the next
 * one follows when the last is done or after 30 ms: a call that blocks
 * overlaps the ones after it, as calls race in a real system, while a
 * program that does not block replays the same way every time. Before each
 * program both boards are bound again with no faults and the knobs off,
 * so a program mostly stands on its own (what it left inside the modules
 * stays, as it would on a machine).
 *
 * Every result must be one the interface documents; a number that is not a
 * command is never carried out; a bad address comes back as -EFAULT; no
 * call hangs; a call with a failure injected (fail=N) ends with a result
 * and leaves a board that binds again. The kernel's checkers (KASAN,
 * UBSAN, lockdep...) do the rest: a report panics the guest, and the
 * console then holds the programs that ran last ("KELO-FUZZ-RUN" lines).
 * At the end both boards must bind and answer, and kmemleak (where the
 * kernel has it) must find no leak from either module.
 *
 *   --seconds=N    length of the run (default 60)
 *   --seed=N       the random choices (default: the clock, printed)
 *   --corpus=FILE  the seed corpus (default /usr/bin/kelo-fuzz-corpus)
 *   --replay       run each program of the corpus once, then stop
 *   --random       new random programs only, the corpus neither read nor
 *                  grown: the same calls without the guidance
 *
 * Output: "KELO-FUZZ-RUN p" before each program, "KELO-FUZZ-NEW p" for
 * each one kept (p: calls joined by ";"), "KELO-FUZZ-COV M S hex..." the
 * offsets in section S of module M that a program reached first, printed
 * after it (so that a crash keeps them), "KELO-FUZZ: ..." the figures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/watchdog.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "board_model.h"
#include "fuzz_program.h"
#include "guest_env.h"
#include "guest_workers.h"
#include "kelo_ap.h"
#include "kelo_commands.hpp"
#include "kelo_simhost_ioctl.h"
#include "lcg.h"
#include "pin_oracle.h"

namespace {

using namespace fuzz;

double run_seconds = 60;
std::uint64_t run_seed;
std::string corpus_path = "/usr/bin/kelo-fuzz-corpus";
bool replay_only, random_only;

constexpr int call_wait_ms = 30;
constexpr int program_wait_ms = 20000;

/* ---- the modules' text ---- */

struct text_range {
	int module;	/* 0 the library, 1 the simulated host */
	std::string section;
	std::uint64_t base, size;
};
const char *const module_names[] = { "tavo_lib_cx25821", "kelo_simhost" };
std::vector<text_range> texts;

/* The size of each .text* section in a module's ELF file. */
std::vector<std::pair<std::string, std::uint64_t>> elf_text_sections(const std::string &path)
{
	std::vector<std::pair<std::string, std::uint64_t>> out;
	std::string f = guest::read_file(path);
	if (f.size() < sizeof(Elf64_Ehdr))
		return out;
	const auto *eh = reinterpret_cast<const Elf64_Ehdr *>(f.data());
	if (eh->e_shoff + std::uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) > f.size() || eh->e_shstrndx >= eh->e_shnum)
		return out;
	const auto *sh = reinterpret_cast<const Elf64_Shdr *>(f.data() + eh->e_shoff);
	const char *names = f.data() + sh[eh->e_shstrndx].sh_offset;
	for (int i = 0; i < eh->e_shnum; i++) {
		std::string name = names + sh[i].sh_name;
		if (name.compare(0, 5, ".text") == 0 && sh[i].sh_size)
			out.emplace_back(name, sh[i].sh_size);
	}
	return out;
}

void load_texts()
{
	for (int m = 0; m < 2; m++) {
		for (auto &[name, size] : elf_text_sections(std::string("/kelo/") + module_names[m] + ".ko")) {
			std::string base = guest::read_file(std::string("/sys/module/") + module_names[m] +
							    "/sections/" + name);
			if (!base.empty())
				texts.push_back({ m, name, std::strtoull(base.c_str(), nullptr, 16), size });
		}
	}
}

/* The point's code: index of its range in the upper half, offset below. */
bool encode(std::uint64_t pc, std::uint64_t *code)
{
	for (std::size_t i = 0; i < texts.size(); i++) {
		if (pc >= texts[i].base && pc < texts[i].base + texts[i].size) {
			*code = (std::uint64_t(i) << 32) | (pc - texts[i].base);
			return true;
		}
	}
	return false;
}

/* ---- KCOV of one thread (linux/kcov.h) ---- */

constexpr unsigned long kcov_init_trace = _IOR('c', 1, unsigned long);
constexpr unsigned long kcov_enable = _IO('c', 100);
constexpr unsigned long kcov_trace_pc = 0;
constexpr unsigned long kcov_words = 256 * 1024;

struct kcov {
	int fd = -1;
	unsigned long *area = nullptr;

	bool open_here()
	{
		fd = ::open("/sys/kernel/debug/kcov", O_RDWR | O_CLOEXEC);
		if (fd < 0)
			return false;
		void *m = MAP_FAILED;
		if (::ioctl(fd, kcov_init_trace, kcov_words) == 0)
			m = ::mmap(nullptr, kcov_words * sizeof(unsigned long), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		if (m == MAP_FAILED || ::ioctl(fd, kcov_enable, kcov_trace_pc) != 0) {
			::close(fd);
			fd = -1;
			return false;
		}
		area = static_cast<unsigned long *>(m);
		return true;
	}
	void start()
	{
		if (fd >= 0)
			__atomic_store_n(&area[0], 0ul, __ATOMIC_RELAXED);
	}
	/* The call's points and pairs of points, as signal. */
	void collect(std::vector<std::uint64_t> *sig)
	{
		if (fd < 0)
			return;
		unsigned long n = __atomic_load_n(&area[0], __ATOMIC_RELAXED);
		std::uint64_t prev = 0;
		for (unsigned long i = 0; i < n && i + 1 < kcov_words; i++) {
			std::uint64_t code;
			if (!encode(area[i + 1], &code))
				continue;
			sig->push_back(code);
			sig->push_back((1ull << 63) | ((prev * 0x9e3779b97f4a7c15ull) ^ code));
			prev = code;
		}
	}
};

/* ---- the boards' files and faces ---- */

/* A file's text, "" if it cannot be read: a face may go while it is looked at. */
std::string read_quiet(const std::string &path)
{
	std::string out;
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return out;
	char buf[256];
	for (ssize_t n; (n = ::read(fd, buf, sizeof(buf))) > 0;)
		out.append(buf, std::size_t(n));
	::close(fd);
	return out;
}

std::string knob_path(int b, const char *file)
{
	return std::string(KELO_SIMHOST_DEBUGFS) + "/board" + std::to_string(b) + "/" + file;
}

std::string face_label(int b)
{
	return "kelo-z7-r10 " KELO_SIMHOST_I2C_NAME + std::to_string(b);
}

std::vector<std::string> dir_entries(const char *dir, const char *prefix)
{
	std::vector<std::string> out;
	DIR *d = ::opendir(dir);
	if (!d)
		return out;
	while (dirent *e = ::readdir(d))
		if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) == 0)
			out.push_back(e->d_name);
	::closedir(d);
	return out;
}

/* A board's watchdog device or gpiochip node, or "" while it has none. */
std::string face_node(int b, bool watchdog)
{
	if (watchdog) {
		for (const std::string &w : dir_entries("/sys/class/watchdog", "watchdog")) {
			std::string id = read_quiet("/sys/class/watchdog/" + w + "/identity");
			if (!id.empty() && id.back() == '\n')
				id.pop_back();
			if (id == face_label(b))
				return "/dev/" + w;
		}
		return "";
	}
	for (const std::string &c : dir_entries("/dev", "gpiochip")) {
		int fd = ::open(("/dev/" + c).c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		gpiochip_info info{};
		bool ours = ::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && face_label(b) == info.label;
		::close(fd);
		if (ours)
			return "/dev/" + c;
	}
	return "";
}

/* ---- figures, and what went wrong ---- */

void say(const std::string &line)
{
	std::string s = line + "\n";
	(void)!::write(1, s.data(), s.size());
}

std::uint64_t now_us()
{
	return std::chrono::duration_cast<std::chrono::microseconds>(
		std::chrono::steady_clock::now().time_since_epoch()).count();
}


struct figures {
	std::atomic<std::uint64_t> calls, commands_run, faults_set, faults_unreached, hangs;
	std::atomic<std::uint64_t> by_op[op_kinds], us_by_op[op_kinds];
	std::atomic<std::uint64_t> reset_us;
};
figures fig;
worker_wrongs wrongs;

/* -EBUSY: what a watchdog device held open owns, its modes and the kick line. */
bool documented(unsigned int cmd, long ret, bool failing)
{
	return ret == 0 || ret == -EFAULT || ret == -EINVAL || ret == -EIO || ret == -ENODEV ||
	       ret == -ENOTTY || (ret == -EBUSY && (cmd == KELO_WDT || cmd == KELO_GPIO)) ||
	       (failing && ret == -ENOMEM);
}

/* The command a call's first argument names. */
unsigned int command_number(std::uint32_t which)
{
	if (which >= 0x100)
		return which;
	const unsigned int c = kelo::commands[which % kelo::command_count].number;
	if (which < 6)
		return c;
	unsigned int dir = KELO_IOC_DIR(c), type = KELO_IOC_TYPE_OF(c);
	unsigned int nr = KELO_IOC_NR(c), size = KELO_IOC_SIZE(c);
	switch ((which - 6) / 6 % 6) {
	case 0: dir ^= 1u + which % 3; break;
	case 1: size = 0; break;
	case 2: size += 1; break;
	case 3: type = which % 2 ? KELO_SIMHOST_IOC_TYPE : type + 1; break;
	case 4: nr += 1; break;
	default: nr = 4; break;
	}
	return KELO_IOC(dir & 0x3u, type & 0xffu, nr & 0xffu, size & 0x3fffu);
}

/* ---- the threads ---- */

struct worker {
	int index = 0;
	std::thread thread;
	std::mutex m;
	std::condition_variable cv;
	const call *job = nullptr;
	bool busy = false, quit = false;
	kcov cov;
	std::vector<std::uint64_t> sig;	/* the current program's */
	bad_pages pages{};
	int kelo[boards] = { -1, -1 };
	int chip[boards] = { -1, -1 }, line[boards] = { -1, -1 }, wdt[boards] = { -1, -1 };
	bool line_output[boards] = {};

	void run();
	long perform(const call &c);
	/* The board's gpiochip or watchdog device as this thread holds it, opened if need be. */
	int chip_fd(int b);
	int wdt_fd(int b);
	/* What a call needs before it, outside its failure: the face it uses, or the node it opens. */
	void prepare(const call &c);
	std::string node_to_open;
	void close_all();
};

worker workers[threads];

long ret_of(int r)
{
	return r < 0 ? -errno : r;
}

int write_knob(int b, const char *file, const std::string &v)
{
	return guest::write_file(knob_path(b, file), v);
}

long ioctl_call(worker &w, const call &c)
{
	const unsigned int cmd = command_number(c.a[0]);
	const arg_shape shape = arg_shape(c.a[1] % arg_shapes);
	const unsigned int size = KELO_IOC_SIZE(cmd) ? KELO_IOC_SIZE(cmd) : 4;
	unsigned long arg = 0;
	switch (shape) {
	case arg_valid:
		std::memcpy(w.pages.rw, &c.a[2], 3 * sizeof(std::uint32_t));
		arg = reinterpret_cast<unsigned long>(w.pages.rw);
		break;
	case arg_null: break;
	case arg_unmapped: arg = w.pages.unmapped; break;
	case arg_read_only: arg = reinterpret_cast<unsigned long>(w.pages.ro); break;
	case arg_straddle: arg = reinterpret_cast<unsigned long>(w.pages.edge) - (size > 1 ? size - 1 : 1); break;
	case arg_kernel_text: arg = 0xffffffff81000000ul; break;
	case arg_kernel_direct: arg = 0xffff888000000000ul; break;
	default: arg = 0x10; break;
	}
	long ret = ret_of(::ioctl(w.kelo[c.board], cmd, arg));
	const bool is_cmd = kelo::command_of(cmd) != nullptr;
	const bool bad = shape == arg_read_only ? KELO_IOC_DIR(cmd) == KELO_IOC_READ : shape != arg_valid;
	if (!documented(cmd, ret, c.fail))
		wrong("thread %d: 0x%08x (shape %d) on board %d: result %ld", w.index, cmd, shape, c.board, ret);
	else if (!is_cmd && cmd != KELO_SIMHOST_NOP && ret == 0)
		wrong("thread %d: 0x%08x is no command, yet it succeeded on board %d", w.index, cmd, c.board);
	else if (is_cmd && bad && ret != -EFAULT && ret != -ENODEV)
		wrong("thread %d: command 0x%08x with a bad address (shape %d) on board %d: result %ld", w.index,
		      cmd, shape, c.board, ret);
	else if (is_cmd && !bad && shape != arg_read_only && ret == -EFAULT && cmd != KELO_GPIO && !c.fail)
		wrong("thread %d: command 0x%08x with a good address on board %d: -EFAULT", w.index, cmd, c.board);
	else if (is_cmd && ret == 0)
		fig.commands_run++;
	return ret;
}

long knob_call(const call &c)
{
	const std::uint32_t v = c.a[1];
	switch (c.a[0] % knob_kinds) {
	case knob_setpin_delay_ms: return write_knob(c.board, "setpin_delay_ms", std::to_string(v % 200));
	case knob_xfer_delay_us: return write_knob(c.board, "xfer_delay_us", std::to_string(v % 5000));
	case knob_ioctl_unserialised: return write_knob(c.board, "ioctl_unserialised", v & 1 ? "1" : "0");
	case knob_forward_unbound: return write_knob(c.board, "forward_unbound", v & 1 ? "1" : "0");
	default: return write_knob(c.board, "has_bus", v & 1 ? "0" : "1");
	}
}

long fault_call(const call &c)
{
	static const char *const addrs[] = { "0x78", "0x44", "0x21" };
	const board::fault_kind_row &k = board::fault_kinds[c.a[0] % board::fault_kind_rows];
	const int span = k.param_max - k.param_min + 1;
	const int param = span > 0 ? k.param_min + int(c.a[2] % unsigned(span)) : k.param_min;
	std::string f = std::string(k.name) + " " + addrs[c.a[1] % 3] + " " + std::to_string(param);
	if (c.a[3])
		f += " " + std::to_string(c.a[3] % 4);
	long ret = write_knob(c.board, "faults", f);
	return ret == -ENOSPC ? write_knob(c.board, "faults", "clear") : ret;
}

long line_req_call(worker &w, const call &c)
{
	if (w.chip_fd(c.board) < 0)
		return -ENOENT;
	if (w.line[c.board] >= 0)
		::close(w.line[c.board]);
	w.line[c.board] = -1;
	gpio_v2_line_request req{};
	const unsigned pin = c.a[0] % 14, flags = c.a[1];
	req.num_lines = c.a[2] % 2 + 1;
	req.offsets[0] = pin;
	req.offsets[1] = (pin + 1) % 14;
	const bool output = flags & line_output;
	req.config.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
	if (flags & line_active_low)
		req.config.flags |= GPIO_V2_LINE_FLAG_ACTIVE_LOW;
	if (flags & line_pull_up)
		req.config.flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
	if (flags & line_pull_down)
		req.config.flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
	if (output && (flags & line_open_drain))
		req.config.flags |= GPIO_V2_LINE_FLAG_OPEN_DRAIN;
	std::strcpy(req.consumer, "kelo-guided-fuzz");
	long ret = ret_of(::ioctl(w.chip[c.board], GPIO_V2_GET_LINE_IOCTL, &req));
	if (ret == 0) {
		w.line[c.board] = req.fd;
		w.line_output[c.board] = output;
		/* A pin the table cannot drive is never an output (it may be an input). */
		for (unsigned i = 0; output && i < req.num_lines; i++) {
			unsigned p = req.offsets[i];
			if (p >= KELO_PIO_COUNT || !pin_oracle_table[p].drivable)
				wrong("thread %d: board %d pin %u granted as an output", w.index, c.board, p);
		}
	}
	return ret;
}

long wdt_ioctl_call(worker &w, const call &c)
{
	int fd = w.wdt_fd(c.board);
	int v = int(c.a[1]);
	watchdog_info info{};
	switch (c.a[0] % wdt_ioctl_kinds) {
	case wdioc_keepalive: return ret_of(::ioctl(fd, WDIOC_KEEPALIVE, 0));
	case wdioc_gettimeout: return ret_of(::ioctl(fd, WDIOC_GETTIMEOUT, &v));
	case wdioc_settimeout: return ret_of(::ioctl(fd, WDIOC_SETTIMEOUT, &v));
	case wdioc_setoptions:
		v = v % 3 == 0 ? WDIOS_DISABLECARD : v % 3 == 1 ? WDIOS_ENABLECARD : v;
		return ret_of(::ioctl(fd, WDIOC_SETOPTIONS, &v));
	case wdioc_getstatus: return ret_of(::ioctl(fd, WDIOC_GETSTATUS, &v));
	case wdioc_getbootstatus: return ret_of(::ioctl(fd, WDIOC_GETBOOTSTATUS, &v));
	case wdioc_getsupport: return ret_of(::ioctl(fd, WDIOC_GETSUPPORT, &info));
	case wdioc_gettimeleft: return ret_of(::ioctl(fd, WDIOC_GETTIMELEFT, &v));
	case wdioc_setpretimeout: return ret_of(::ioctl(fd, WDIOC_SETPRETIMEOUT, &v));
	case wdioc_getpretimeout: return ret_of(::ioctl(fd, WDIOC_GETPRETIMEOUT, &v));
	case wdioc_gettemp: return ret_of(::ioctl(fd, WDIOC_GETTEMP, &v));
	default: return ret_of(::ioctl(fd, _IOWR(WATCHDOG_IOCTL_BASE, 77, int), &v));
	}
}

long worker::perform(const call &c)
{
	const int b = c.board;
	switch (c.op) {
	case op_ioctl:
		return ioctl_call(*this, c);
	case op_bind:
		return write_knob(b, "bound", "1");
	case op_unbind:
		return write_knob(b, "bound", "0");
	case op_rebind: {
		long ret = write_knob(b, "bound", "0");
		return ret ? ret : write_knob(b, "bound", "1");
	}
	case op_knob:
		return knob_call(c);
	case op_fault:
		return fault_call(c);
	case op_clear:
		return write_knob(b, "faults", "clear");
	case op_chip_open:
		if (chip[b] < 0 && !node_to_open.empty())
			chip[b] = ::open(node_to_open.c_str(), O_RDWR | O_CLOEXEC);
		return chip[b] < 0 ? -ENOENT : 0;
	case op_chip_info: {
		gpiochip_info info{};
		return ret_of(::ioctl(chip_fd(b), GPIO_GET_CHIPINFO_IOCTL, &info));
	}
	case op_line_info: {
		gpio_v2_line_info info{};
		info.offset = c.a[0] % 14;
		return ret_of(::ioctl(chip_fd(b), GPIO_V2_GET_LINEINFO_IOCTL, &info));
	}
	case op_line_watch: {
		gpio_v2_line_info info{};
		info.offset = c.a[0] % 14;
		long ret = ret_of(::ioctl(chip_fd(b), GPIO_V2_GET_LINEINFO_WATCH_IOCTL, &info));
		__u32 off = info.offset;
		if (ret == 0)
			ret = ret_of(::ioctl(chip[b], GPIO_GET_LINEINFO_UNWATCH_IOCTL, &off));
		return ret;
	}
	case op_line_req:
		return line_req_call(*this, c);
	case op_line_get: {
		gpio_v2_line_values v{ 0, 3 };
		return ret_of(::ioctl(line[b], GPIO_V2_LINE_GET_VALUES_IOCTL, &v));
	}
	case op_line_set: {
		gpio_v2_line_values v{ c.a[0] & 3, 3 };
		return ret_of(::ioctl(line[b], GPIO_V2_LINE_SET_VALUES_IOCTL, &v));
	}
	case op_line_release:
		if (line[b] >= 0)
			::close(line[b]);
		line[b] = -1;
		return 0;
	case op_chip_close:
		if (chip[b] >= 0)
			::close(chip[b]);
		chip[b] = -1;
		return 0;
	case op_wdt_open:
		if (wdt[b] < 0 && !node_to_open.empty())
			return (wdt[b] = ::open(node_to_open.c_str(), O_WRONLY | O_CLOEXEC)) < 0 ? -errno : 0;
		return wdt[b] < 0 ? -ENOENT : 0;
	case op_wdt_write: {
		static const char *const what[] = { "V", "k", "kV" };
		const char *s = what[c.a[0] % 3];
		return ret_of(int(::write(wdt_fd(b), s, std::strlen(s))));
	}
	case op_wdt_ioctl:
		return wdt_ioctl_call(*this, c);
	case op_wdt_close: {
		if (wdt[b] < 0)
			return -EBADF;
		/*
		 * Without the magic character the watchdog keeps running, and
		 * the watchdog core then keeps the device's data and the module
		 * for good once the board unbinds (kmemleak reports the data):
		 * so it is opened again at once and stopped, before any unbind.
		 */
		const bool magic = !(c.a[0] & 1);
		if (magic)
			(void)!::write(wdt[b], "V", 1);
		::close(wdt[b]);
		wdt[b] = -1;
		if (!magic && wdt_fd(b) >= 0) {
			(void)!::write(wdt[b], "V", 1);
			::close(wdt[b]);
			wdt[b] = -1;
		}
		return 0;
	}
	default:
		std::this_thread::sleep_for(std::chrono::milliseconds(c.a[0] % 50));
		return 0;
	}
}

int worker::chip_fd(int b)
{
	if (chip[b] < 0) {
		std::string node = face_node(b, false);
		chip[b] = node.empty() ? -1 : ::open(node.c_str(), O_RDWR | O_CLOEXEC);
	}
	return chip[b];
}

int worker::wdt_fd(int b)
{
	if (wdt[b] < 0) {
		std::string node = face_node(b, true);
		errno = ENOENT;
		wdt[b] = node.empty() ? -1 : ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
	}
	return wdt[b];
}

void worker::prepare(const call &c)
{
	node_to_open.clear();
	switch (c.op) {
	case op_chip_info: case op_line_info: case op_line_watch: case op_line_req:
		chip_fd(c.board);
		break;
	case op_wdt_write: case op_wdt_ioctl:
		wdt_fd(c.board);
		break;
	case op_chip_open:
		if (chip[c.board] < 0)
			node_to_open = face_node(c.board, false);
		break;
	case op_wdt_open:
		if (wdt[c.board] < 0)
			node_to_open = face_node(c.board, true);
		break;
	default:
		break;
	}
}

/*
 * fail=N: the N-th allocation or copy of this thread within the call
 * fails. The thread's fail-nth stays open: opening it allocates, and so
 * would count. Reading it copies out, which counts too, but after the
 * value is taken: an -EFAULT means one was left, and the read took it.
 */
bool set_fail_nth(int fd, unsigned n)
{
	std::string v = std::to_string(n);
	return fd >= 0 && ::pwrite(fd, v.data(), v.size(), 0) == ssize_t(v.size());
}

/* Whether the failure came about in the call; none is left pending either way. */
bool fail_nth_reached(int fd)
{
	char buf[16] = {};
	ssize_t n = ::pread(fd, buf, sizeof(buf) - 1, 0);
	if (n < 0)
		return false;
	bool reached = std::atoi(buf) == 0;
	if (!reached)
		set_fail_nth(fd, 0);
	return reached;
}

void worker::run()
{
	cov.open_here();
	const int fail_fd = ::open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC);
	for (;;) {
		const call *c;
		{
			std::unique_lock<std::mutex> l(m);
			cv.wait(l, [this] { return job || quit; });
			if (quit)
				return;
			c = job;
		}
		prepare(*c);
		const bool failing = c->fail && set_fail_nth(fail_fd, c->fail);
		const std::uint64_t t0 = now_us();
		cov.start();
		const long ret = perform(*c);
		std::vector<std::uint64_t> got;
		cov.collect(&got);
		fig.us_by_op[c->op] += now_us() - t0;
		bool reached = false;
		if (failing) {
			fig.faults_set++;
			reached = fail_nth_reached(fail_fd);
			if (!reached)
				fig.faults_unreached++;
		}
		if (replay_only)
			say("KELO-FUZZ-CALL " + to_text({ *c }) + " -> " + std::to_string(ret) +
			    (failing ? reached ? " (the failure came)" : " (the failure never came)" : ""));
		fig.calls++;
		fig.by_op[c->op]++;
		std::lock_guard<std::mutex> l(m);
		sig.insert(sig.end(), got.begin(), got.end());
		job = nullptr;
		busy = false;
		cv.notify_all();
	}
}

void worker::close_all()
{
	for (int b = 0; b < boards; b++) {
		if (line[b] >= 0)
			::close(line[b]);
		if (chip[b] >= 0)
			::close(chip[b]);
		if (wdt[b] >= 0) {
			(void)!::write(wdt[b], "V", 1);
			::close(wdt[b]);
		}
		line[b] = chip[b] = wdt[b] = -1;
	}
}

/* Hands the call to its thread; waits for it at most wait_ms. */
void dispatch(const call &c, int wait_ms)
{
	worker &w = workers[c.thread];
	std::unique_lock<std::mutex> l(w.m);
	if (!w.cv.wait_for(l, std::chrono::milliseconds(program_wait_ms), [&w] { return !w.busy; })) {
		fig.hangs++;
		wrong("thread %d: a call has not returned in %d ms", w.index, program_wait_ms);
		return;
	}
	w.job = &c;
	w.busy = true;
	w.cv.notify_all();
	w.cv.wait_for(l, std::chrono::milliseconds(wait_ms), [&w] { return !w.busy; });
}

bool wait_idle()
{
	bool idle = true;
	for (worker &w : workers) {
		std::unique_lock<std::mutex> l(w.m);
		if (!w.cv.wait_for(l, std::chrono::milliseconds(program_wait_ms), [&w] { return !w.busy; })) {
			fig.hangs++;
			wrong("thread %d: a call has not returned in %d ms", w.index, program_wait_ms);
			idle = false;
		}
	}
	return idle;
}

/* Which boards a program turned knobs or faults on, to turn off after it. */
bool knobs_set[boards] = { true, true }, faults_set[boards] = { true, true };

/* Both boards as fresh: knobs off, no faults, bound. */
void reset_boards()
{
	for (int b = 0; b < boards; b++) {
		if (knobs_set[b]) {
			for (const char *knob : { "setpin_delay_ms", "xfer_delay_us" })
				write_knob(b, knob, "0");
			for (const char *knob : { "ioctl_unserialised", "forward_unbound", "lock_cycle" })
				write_knob(b, knob, "0");
			write_knob(b, "has_bus", "1");
		}
		if (faults_set[b])
			write_knob(b, "faults", "clear");
		knobs_set[b] = faults_set[b] = false;
		if (std::atoi(read_quiet(knob_path(b, "bound")).c_str()) != 1 &&
		    write_knob(b, "bound", "1") != 0)
			wrong("board %d does not bind again", b);
	}
}

/* ---- the corpus loop ---- */

std::unordered_set<std::uint64_t> signal_seen;
std::set<std::uint64_t> points_seen;

/* The points as "KELO-FUZZ-COV" lines, printed as they are first reached: a crash keeps them. */
void print_coverage(const std::vector<std::uint64_t> &points)
{
	for (std::size_t i = 0; i < texts.size(); i++) {
		std::string line;
		auto flush = [&] {
			if (!line.empty())
				say("KELO-FUZZ-COV " + std::string(module_names[texts[i].module]) + " " +
				    texts[i].section + line);
			line.clear();
		};
		for (std::uint64_t s : points) {
			if ((s >> 32) != i)
				continue;
			char buf[24];
			std::snprintf(buf, sizeof(buf), " %llx", static_cast<unsigned long long>(s & 0xffffffffu));
			line += buf;
			if (line.size() > 200)
				flush();
		}
		flush();
	}
}

/* Runs p; true if it reached signal no program reached before. */
bool execute(const program &p)
{
	say("KELO-FUZZ-RUN " + to_text(p, ";"));
	const std::uint64_t t0 = now_us();
	reset_boards();
	fig.reset_us += now_us() - t0;
	for (const call &c : p) {
		knobs_set[c.board] |= c.op == op_knob;
		faults_set[c.board] |= c.op == op_fault;
		dispatch(c, call_wait_ms);
	}
	if (!wait_idle())
		return false;
	bool fresh = false;
	std::vector<std::uint64_t> new_points;
	for (worker &w : workers) {
		w.close_all();
		for (std::uint64_t s : w.sig) {
			if (signal_seen.insert(s).second) {
				fresh = true;
				if (!(s >> 63) && points_seen.insert(s).second)
					new_points.push_back(s);
			}
		}
		w.sig.clear();
	}
	print_coverage(new_points);
	return fresh;
}

/* Fault injection set up for fail-nth: GFP_KERNEL allocations and order 0 pages count too. */
void setup_fault_injection()
{
	for (const char *d : { "failslab", "fail_page_alloc", "fail_usercopy" }) {
		std::string dir = std::string("/sys/kernel/debug/") + d + "/";
		guest::write_file(dir + "verbose", "1");
		guest::write_file(dir + "ignore-gfp-wait", "N");
		guest::write_file(dir + "ignore-gfp-highmem", "N");
		guest::write_file(dir + "min-order", "0");
	}
}

/* kmemleak's suspects that name one of our modules; -1 without kmemleak. */
int kmemleak_ours(std::string *first)
{
	const char *path = "/sys/kernel/debug/kmemleak";
	if (::access(path, W_OK) != 0)
		return -1;
	/* An object is a suspect once older than 5 s; two scans, as its documentation advises. */
	std::this_thread::sleep_for(std::chrono::seconds(6));
	guest::write_file(path, "scan");
	guest::write_file(path, "scan");
	std::string text = guest::read_file(path);
	int ours = 0, all = 0;
	for (std::size_t pos = 0; (pos = text.find("unreferenced object", pos)) != std::string::npos; all++) {
		std::size_t end = text.find("unreferenced object", pos + 1);
		std::string one = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
		if (one.find("[tavo_lib_cx25821]") != std::string::npos || one.find("[kelo_simhost]") != std::string::npos) {
			if (!ours++)
				*first = one;
		}
		pos += 1;
	}
	say("KELO-FUZZ: kmemleak suspects=" + std::to_string(all) + " ours=" + std::to_string(ours));
	return ours;
}

class GuidedFuzz : public ::testing::Test {};

TEST_F(GuidedFuzz, ProgramsThatReachNewCodeAreKeptAndEveryBoardEndsSound)
{
	set_worker_wrongs(&wrongs);
	load_texts();
	ASSERT_FALSE(texts.empty()) << "no .text of the modules in /sys/module";
	ASSERT_EQ(::access("/sys/kernel/debug/kcov", R_OK), 0) << "the guided fuzz needs a kernel with KCOV";
	const std::string taint_before = guest::read_file("/proc/sys/kernel/tainted");
	const bool faults_on = ::access("/proc/self/fail-nth", W_OK) == 0;
	if (faults_on)
		setup_fault_injection();
	guest::write_file("/sys/kernel/debug/kmemleak", "clear");
	for (int i = 0; i < threads; i++) {
		worker &w = workers[i];
		w.index = i;
		ASSERT_TRUE(map_bad_pages(&w.pages, 0x5a));
		for (int b = 0; b < boards; b++) {
			w.kelo[b] = ::open((KELO_SIMHOST_DEVICE + std::to_string(b)).c_str(), O_RDWR | O_CLOEXEC);
			ASSERT_GE(w.kelo[b], 0) << std::strerror(errno);
		}
		w.thread = std::thread([&w] { w.run(); });
	}

	std::string err;
	std::vector<program> corpus = random_only ? std::vector<program>{}
						  : parse(guest::read_file(corpus_path), &err);
	EXPECT_EQ(err, "") << "a line of " << corpus_path << " that is no call";
	std::printf("guided_fuzz: seed=%llu seconds=%g seeds=%zu mode=%s fault_injection=%s\n",
		    static_cast<unsigned long long>(run_seed), run_seconds, corpus.size(),
		    replay_only ? "replay" : random_only ? "random" : "guided", faults_on ? "on" : "off");
	std::fflush(stdout);

	const std::uint64_t start = now_us();
	std::uint64_t execs = 0, next_report = start + 10000000;
	for (const program &p : corpus) {
		execute(p);
		execs++;
	}
	const std::size_t seeds = corpus.size();
	lcg r{ static_cast<std::uint32_t>(run_seed) };
	while (!replay_only && now_us() - start < run_seconds * 1e6 && wrongs.count == 0) {
		program p;
		if (random_only || corpus.empty() || r.below(10) == 0) {
			p = random_program(r);
		} else {
			/* The newer half of the corpus as often as the whole. */
			std::size_t n = corpus.size();
			std::size_t i = r.below(2) ? n / 2 + r.below(std::uint32_t(n - n / 2)) : r.below(std::uint32_t(n));
			p = corpus[i];
			mutate(r, p, corpus[r.below(std::uint32_t(n))]);
		}
		if (execute(p) && !random_only) {
			corpus.push_back(p);
			say("KELO-FUZZ-NEW " + to_text(p, ";"));
		}
		execs++;
		if (now_us() > next_report) {
			next_report += 10000000;
			say("KELO-FUZZ-PROGRESS seconds=" + std::to_string((now_us() - start) / 1000000) +
			    " executions=" + std::to_string(execs) + " corpus=" + std::to_string(corpus.size()) +
			    " points=" + std::to_string(points_seen.size()));
		}
	}
	const double secs = (now_us() - start) / 1e6;
	for (worker &w : workers) {
		{
			std::lock_guard<std::mutex> l(w.m);
			w.quit = true;
			w.cv.notify_all();
		}
		w.thread.join();
		for (int b = 0; b < boards; b++)
			::close(w.kelo[b]);
	}

	std::printf("KELO-FUZZ: executions=%llu exec_per_s=%.1f corpus=%zu seeds=%zu signal=%zu points=%zu "
		    "calls=%llu commands_carried_out=%llu faults_injected=%llu faults_unreached=%llu\n",
		    static_cast<unsigned long long>(execs), execs / secs, corpus.size(), seeds, signal_seen.size(),
		    points_seen.size(), static_cast<unsigned long long>(fig.calls.load()),
		    static_cast<unsigned long long>(fig.commands_run.load()),
		    static_cast<unsigned long long>(fig.faults_set.load() - fig.faults_unreached.load()),
		    static_cast<unsigned long long>(fig.faults_unreached.load()));
	std::printf("KELO-FUZZ: calls by kind:");
	for (int k = 0; k < op_kinds; k++)
		std::printf(" %s=%llu", op_names[k], static_cast<unsigned long long>(fig.by_op[k].load()));
	std::printf("\nKELO-FUZZ: ms by kind:");
	for (int k = 0; k < op_kinds; k++)
		std::printf(" %s=%llu", op_names[k], static_cast<unsigned long long>(fig.us_by_op[k].load() / 1000));
	std::printf(" (the boards' reset between programs: %llu)\n",
		    static_cast<unsigned long long>(fig.reset_us.load() / 1000));
	std::fflush(stdout);
	EXPECT_EQ(wrongs.count.load(), 0u) << "first: " << wrongs.first;
	EXPECT_EQ(fig.hangs.load(), 0u);
	if (!replay_only) {
		EXPECT_GT(fig.commands_run.load(), 0u) << "a run that carried out no command tested little";
	}

	/* Each board binds and answers, with both faces. */
	reset_boards();
	for (int b = 0; b < boards; b++) {
		SCOPED_TRACE("board " + std::to_string(b));
		guest::board brd(b);
		mcu_info_s info{};
		EXPECT_EQ(brd.ioctl(KELO_MCU_INFO, &info), 0);
		EXPECT_NE(face_node(b, false), "");
		EXPECT_NE(face_node(b, true), "");
	}
	EXPECT_EQ(guest::read_file("/proc/sys/kernel/tainted"), taint_before);
	std::string leak;
	EXPECT_LE(kmemleak_ours(&leak), 0) << leak;
}

} // namespace

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	run_seed = static_cast<std::uint64_t>(time(nullptr));
	for (int i = 1; i < argc; i++) {
		if (std::strncmp(argv[i], "--seconds=", 10) == 0)
			run_seconds = std::atof(argv[i] + 10);
		else if (std::strncmp(argv[i], "--seed=", 7) == 0)
			run_seed = std::strtoull(argv[i] + 7, nullptr, 0);
		else if (std::strncmp(argv[i], "--corpus=", 9) == 0)
			corpus_path = argv[i] + 9;
		else if (std::strcmp(argv[i], "--replay") == 0)
			replay_only = true;
		else if (std::strcmp(argv[i], "--random") == 0)
			random_only = true;
	}
	return RUN_ALL_TESTS();
}
