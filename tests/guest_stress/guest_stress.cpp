// SPDX-License-Identifier: GPL-2.0
/*
 * guest_stress.cpp - stress of the library as a kernel module, in the QEMU
 * guest of tests/guest: several processes hammer every command on two
 * boards of kelo_simhost while the ticks run, board 1 is unbound and bound
 * again through debugfs, and an unprivileged process throws random command
 * numbers and bad addresses at both device nodes. One more process opens,
 * uses and closes the boards' gpiochips and board 1's watchdog device all
 * the while.
 *
 * Warnings and oopses panic the guest (it boots with panic_on_warn=1
 * oops=panic, and the program sets both again at its start), which ends
 * the run without a result line, so the harness
 * reports a failure. Afterwards the kernel log must hold no warning, BUG,
 * oops or lockdep report, the taint flags and the module reference counts
 * must be as before, and each board's state must be what the commands left.
 *
 *   --seconds=N   length of the hammering (default 30)
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/watchdog.h>
#include <new>
#include <cstdarg>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "guest_env.h"
#include "guest_workers.h"
#include "kelo_ap.h"
#include "kelo_commands.hpp"
#include "kelo_simhost_ioctl.h"
#include "kernel_log_reader.h"
#include "lcg.h"
#include "reg114_oracle.h"
#include "test_results.h"

namespace {

double stress_seconds = 30;

constexpr int boards = 2;
constexpr std::uint64_t tick_us = 1000000;
constexpr std::uint64_t jiffy_us = 4000;	/* the delayed work counts whole jiffies (HZ 250) */
constexpr std::uint64_t tick_slack_us = 500000;	/* a busy TCG guest runs the workqueue late */
constexpr unsigned nobody = 65534;


enum role { role_lo, role_hi, role_pins, role_modes, role_info_a, role_info_b, role_faces,
	    role_nobody, roles };
const char *const role_names[roles] = { "register_lo", "register_hi", "pins", "watchdog",
					"info_a", "info_b", "faces", "unprivileged" };

/* Shared by the processes (MAP_SHARED): what they did and what went wrong. */
struct shared_state {
	std::atomic<bool> stop;
	std::atomic<std::uint64_t> ops[roles];
	std::atomic<std::uint64_t> skipped[roles];	/* -ENODEV: board 1 unbound */
	std::atomic<std::uint64_t> lost;		/* a field not holding its owner's last value */
	worker_wrongs wrongs;
	std::atomic<int> last_lo[boards];		/* -1: none accepted yet */
	std::atomic<int> last_hi[boards];
	std::atomic<int> level[boards][24];		/* last level driven per bridge line, -1 none */
};
shared_state *shared;

long do_ioctl(int fd, unsigned int cmd, unsigned long arg)
{
	long ret = ::ioctl(fd, cmd, arg);
	return ret < 0 ? -errno : ret;
}

template <typename T>
long do_ioctl(int fd, unsigned int cmd, T *arg)
{
	return do_ioctl(fd, cmd, reinterpret_cast<unsigned long>(arg));
}

/* The result, or false when the board was unbound at the time (counted). */
bool issued(role r, long ret)
{
	if (ret == res_enodev) {
		shared->skipped[r]++;
		return false;
	}
	shared->ops[r]++;
	return true;
}

void expect_ret(const char *what, int b, long got, long want)
{
	if (got != want)
		wrong("%s on board %d: result %ld, expected %ld", what, b, got, want);
}

/* ---- the hammering processes; each exits when shared->stop is set ---- */

void run_field_writer(const int fds[boards], bool lo)
{
	role r = lo ? role_lo : role_hi;
	lcg rng{ lo ? 11u : 12u };
	guest::board views[boards] = { guest::board(0), guest::board(1) };
	for (std::uint64_t n = 0; !shared->stop; n++) {
		int b = int(n % boards);
		kelo_u32 v = rng.below(9);
		long want = 0;
		std::uint32_t pick = rng.below(16);
		unsigned long arg = reinterpret_cast<unsigned long>(&v);
		if (pick == 14) {
			v = rng.below(2) ? 9 : 0xFFFFFFFF;
			want = res_einval;
		} else if (pick == 15) {
			arg = 0;
			want = res_efault;
		}
		long ret = do_ioctl(fds[b], lo ? KELO_REG114_LO : KELO_REG114_HI, arg);
		if (!issued(r, ret))
			continue;
		expect_ret(lo ? "KELO_REG114_LO" : "KELO_REG114_HI", b, ret, want);
		std::atomic<int> &last = lo ? shared->last_lo[b] : shared->last_hi[b];
		if (want == 0)
			last = int(v);
		/* Every 16th command, check the field this process owns in the register. */
		if (n % 16 == 0 && last >= 0) {
			kelo_u32 reg = views[b].reg(reg114);
			kelo_u32 field = reg114_field(reg, !lo);
			if (field != kelo_u32(last.load()))
				shared->lost++;
		}
	}
}

void run_pins(const int fds[boards])
{
	lcg rng{ 13 };
	/* A page that can be read but not written: a read's copy back fails. */
	auto *ro = static_cast<kelo_gpio_s *>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
						     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	while (!shared->stop) {
		int b = int(rng.below(boards));
		std::uint32_t pick = rng.below(16);
		if (pick < 10) {
			kelo_u32 pin = rng.below(8);
			int line = guest::pio_table[pin].line;
			kelo_u32 level = rng.below(2);
			kelo_gpio_s rec = { KELO_GPIO_SET, pin, level ? (rng.below(2) ? 1u : 256u) : 0u };
			long ret = do_ioctl(fds[b], KELO_GPIO, &rec);
			if (!issued(role_pins, ret))
				continue;
			expect_ret("pin drive", b, ret, 0);
			shared->level[b][line] = int(level);
			rec = { KELO_GPIO_GET, pin, 7 };
			ret = do_ioctl(fds[b], KELO_GPIO, &rec);
			if (!issued(role_pins, ret))
				continue;
			expect_ret("pin read", b, ret, 0);
			if (rec.cmd != KELO_GPIO_GET || rec.num != pin || rec.value != level)
				wrong("board %d pin %u read %u after driving %u", b, pin, rec.value, level);
		} else {
			kelo_gpio_s rec{};
			long want = res_efault;
			kelo_gpio_s *arg = &rec;
			switch (pick) {
			case 10: {
				kelo_u32 pin = 8 + rng.below(2);
				rec = { KELO_GPIO_SET, pin, rng.below(2) };
				want = 0;
				break;
			}
			case 11: rec = { KELO_GPIO_GET, 8 + rng.below(3), 5 }; break;
			case 12: rec = { KELO_GPIO_SET, 11, 1 }; break;
			case 13: rec = { rng.below(3), 12 + rng.below(1000), 1 }; break;
			case 14: rec = { 3, rng.below(8), 1 }; break;
			default:
				*ro = { KELO_GPIO_GET, rng.below(8), 9 };
				::mprotect(ro, 4096, PROT_READ);
				arg = ro;
				break;
			}
			kelo_gpio_s before = *arg;
			long ret = do_ioctl(fds[b], KELO_GPIO, arg);
			if (arg == ro)
				::mprotect(ro, 4096, PROT_READ | PROT_WRITE);
			if (!issued(role_pins, ret))
				continue;
			expect_ret("pin command", b, ret, want);
			if (want == 0 && pick == 10)
				shared->level[b][guest::pio_table[rec.num].line] = int(rec.value);
			if (want != 0 && std::memcmp(&before, arg, sizeof(before)))
				wrong("a refused pin command wrote the caller's record");
		}
		/* Keep the host's pin history (4096 calls) within what the collector reads. */
		::usleep(300);
	}
}

void run_modes(const int fds[boards])
{
	static constexpr kelo_u32 kick_modes[] = { KELO_WDT_ON, KELO_WDT_KICK, 0, 3, 97, 100 };
	static constexpr kelo_u32 flip_modes[] = { KELO_WDT_ON, KELO_WDT_OFF, KELO_WDT_KICK,
						   KELO_WDT_NOKICK, 5 };
	lcg rng{ 14 };
	while (!shared->stop) {
		int b = int(rng.below(boards));
		kelo_u32 mode = b == 0 ? kick_modes[rng.below(6)] : flip_modes[rng.below(5)];
		bool bad = rng.below(16) == 0;
		long ret = do_ioctl(fds[b], KELO_WDT, bad ? nullptr : &mode);
		if (!issued(role_modes, ret))
			continue;
		/* Board 1's watchdog device, open in the faces process, owns kicking. */
		if (b == 1 && !bad && ret == -EBUSY)
			continue;
		expect_ret("KELO_WDT", b, ret, bad ? res_efault : 0);
		::usleep(200);
	}
}

/*
 * The host's view of the board's last controller reads: the gap between
 * each register request and its reply, and what the reply delivered.
 */
std::string controller_gaps(int b)
{
	guest::board view(b);
	std::vector<guest::xfer> xs = view.xfers();
	std::string out;
	int shown = 0;
	for (std::size_t i = xs.size(); i-- > 1 && shown < 6;) {
		const guest::xfer &reply = xs[i], &request = xs[i - 1];
		if (reply.num != 1 || request.num != 1 || reply.msgs.empty() || request.msgs.empty())
			continue;
		if (reply.msgs[0].addr != 0x78 || !(reply.msgs[0].flags & 1) || reply.msgs[0].len != 4 ||
		    request.msgs[0].addr != 0x78 || request.msgs[0].len != 5)
			continue;
		out += "gap " + std::to_string(reply.time_us - request.time_us) + " us result " +
		       std::to_string(reply.result) + "; ";
		shown++;
	}
	return out.empty() ? "no controller read in the host's log" : out;
}

void run_info(const int fds[boards], role r)
{
	lcg rng{ 15u + r };
	while (!shared->stop) {
		int b = int(rng.below(boards));
		bool scan = rng.below(3) == 0;
		bool bad = rng.below(16) == 0;
		union {
			mcu_info_s info;
			kelo_u32 count;
		} out;
		out.count = 0xA5A5A5A5;
		long ret = do_ioctl(fds[b], scan ? KELO_I2C_SCAN : KELO_MCU_INFO,
				    bad ? reinterpret_cast<unsigned long>(KELO_SIMHOST_DEBUGFS)
					: reinterpret_cast<unsigned long>(&out));
		if (!issued(r, ret))
			continue;
		expect_ret(scan ? "KELO_I2C_SCAN" : "KELO_MCU_INFO", b, ret, bad ? res_efault : 0);
		if (bad)
			continue;
		/* Board N: version 1, revision 5, card 3 + N, board 7 + N. */
		mcu_info_s want = { 1, 5, kelo_u8(3 + b), kelo_u8(7 + b) };
		if (scan && out.count != 2)
			wrong("board %d: scan counted %u", b, out.count);
		/* A split read, or a reply the wait did not reach, shows as wrong bytes. */
		if (!scan && std::memcmp(&out.info, &want, sizeof(want)))
			wrong("board %d: controller information %u.%u card %u board %u (%s)", b,
			      out.info.version, out.info.reversion, out.info.card_id, out.info.board_id,
			      controller_gaps(b).c_str());
	}
}

/* ---- the boards' framework faces, opened and closed again and again ---- */

std::string face_label(int b)
{
	return "kelo-z7-r10 " KELO_SIMHOST_I2C_NAME + std::to_string(b);
}

/* The board's gpiochip node, or "" while it is unbound. */
std::string face_chip(int b)
{
	for (int n = 0; n < 64; n++) {
		std::string node = "/dev/gpiochip" + std::to_string(n);
		int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		gpiochip_info info{};
		bool mine = ::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && face_label(b) == info.label;
		::close(fd);
		if (mine)
			return node;
	}
	return "";
}

/* A line request's fd, or -errno. */
int face_request(const std::string &chip, unsigned pin, bool output, int level)
{
	int fd = ::open(chip.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	gpio_v2_line_request req{};
	req.offsets[0] = pin;
	req.num_lines = 1;
	req.config.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
	if (output) {
		req.config.num_attrs = 1;
		req.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
		req.config.attrs[0].attr.values = std::uint64_t(level);
		req.config.attrs[0].mask = 1;
	}
	std::strcpy(req.consumer, "kelo-stress");
	int ret = ::ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &req) < 0 ? -errno : req.fd;
	::close(fd);
	return ret;
}

/* An error a face gives while its board goes away, or has gone. */
bool gone(int err)
{
	return err == -ENODEV || err == -ENOENT || err == -ENXIO;
}

/* Board 1's watchdog device node, or "" while it is unbound. */
std::string face_watchdog()
{
	for (int n = 0; n < 8; n++) {
		std::string dir = "/sys/class/watchdog/watchdog" + std::to_string(n);
		int fd = ::open((dir + "/identity").c_str(), O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		char id[64] = {};
		ssize_t got = ::read(fd, id, sizeof(id) - 1);
		::close(fd);
		if (got > 0 && face_label(1) + "\n" == id)
			return "/dev/watchdog" + std::to_string(n);
	}
	return "";
}

/*
 * Pin 9 (line 6, whose level nobody else checks) driven and pin 11 read
 * through the board's gpiochip; pin 8 refused as an input; board 1's
 * watchdog device opened and stopped with WDIOS_DISABLECARD before its
 * close, which hands kicking over and back without a kick of its own (a
 * magic close would write, and a write is a keep-alive).
 */
void run_faces()
{
	lcg rng{ 19 };
	while (!shared->stop) {
		int b = int(rng.below(boards));
		std::string chip = face_chip(b);
		if (chip.empty()) {
			shared->skipped[role_faces]++;
		} else {
			int level = int(rng.below(2));
			int out = face_request(chip, 9, true, level);
			int in = face_request(chip, 11, false, 0);
			int refused = face_request(chip, 8, false, 0);
			if (out >= 0 && in >= 0) {
				gpio_v2_line_values v{ std::uint64_t(level ^ 1), 1 };
				int set = ::ioctl(out, GPIO_V2_LINE_SET_VALUES_IOCTL, &v) < 0 ? -errno : 0;
				int get = ::ioctl(in, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) < 0 ? -errno : 0;
				if ((set && !gone(set)) || (get && !gone(get)))
					wrong("board %d gpiochip: set %d, get %d", b, set, get);
				shared->ops[role_faces]++;
			} else if (!(out < 0 && gone(out)) && !(in < 0 && gone(in))) {
				wrong("board %d gpiochip: line requests %d and %d", b, out, in);
			}
			if (refused >= 0 || (refused != -EINVAL && !gone(refused)))
				wrong("board %d gpiochip: pin 8 as an input gave %d", b, refused);
			for (int fd : { out, in, refused })
				if (fd >= 0)
					::close(fd);
		}
		if (b == 1) {
			std::string node = face_watchdog();
			int fd = node.empty() ? -1 : ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
			if (fd >= 0) {
				::usleep(rng.below(20000));
				int timeout = 0, stop = WDIOS_DISABLECARD;
				if (::ioctl(fd, WDIOC_GETTIMEOUT, &timeout) < 0 && !gone(-errno))
					wrong("board 1 watchdog: WDIOC_GETTIMEOUT: %s", std::strerror(errno));
				if (::ioctl(fd, WDIOC_SETOPTIONS, &stop) < 0 && !gone(-errno))
					wrong("board 1 watchdog: WDIOS_DISABLECARD: %s", std::strerror(errno));
				::close(fd);
				shared->ops[role_faces]++;
			} else if (!node.empty() && !gone(-errno) && errno != EBUSY) {
				/* -EBUSY comes for an open while the registration ends. */
				wrong("board 1 watchdog: open %s: %s", node.c_str(), std::strerror(errno));
			}
		}
		::usleep(2000);
	}
}

/*
 * As nobody: random numbers near the commands' and anywhere, and addresses
 * that cannot be copied (null, kernel, unmapped, straddling into a page with
 * no access, read-only for the copies out). The catalogue's numbers only
 * ever get such addresses, so nothing the other processes own is changed.
 */
void run_unprivileged(const int fds[boards])
{
	if (::getuid() != nobody) {
		wrong("unprivileged process still runs as uid %u", ::getuid());
		return;
	}
	bad_pages pages;
	if (!map_bad_pages(&pages, 0)) {
		wrong("unprivileged process: no pages for bad arguments");
		return;
	}
	/* The last entry is replaced per command: its argument ends 2 bytes into the no-access page. */
	unsigned long bad[] = {
		0, 1, 0xffffffff81000000ul, 0xffff888000000000ul, pages.unmapped, ~0ul - 3, 0,
	};
	constexpr int straddle = sizeof(bad) / sizeof(bad[0]) - 1;
	lcg rng{ 16 };
	while (!shared->stop) {
		int b = int(rng.below(boards));
		kelo_u32 cmd;
		std::uint32_t pick = rng.below(4);
		kelo_u32 base = kelo::commands[rng.below(kelo::command_count)].number;
		if (pick == 0)
			cmd = base;
		else if (pick == 1)
			cmd = base ^ (1u << rng.below(32));
		else if (pick == 2)
			cmd = (base & ~0xFFu) | rng.below(256);
		else
			cmd = rng.u32();
		const kelo::command_info *row = kelo::command_of(cmd);
		bad[straddle] = reinterpret_cast<unsigned long>(pages.no_access + 2) -
				(row ? row->arg_size : sizeof(kelo_u32));
		unsigned long arg = bad[rng.below(sizeof(bad) / sizeof(bad[0]))];
		if (!row && rng.below(2)) {
			arg = reinterpret_cast<unsigned long>(pages.rw);
			for (int i = 0; i < 16; i++)
				pages.rw[i] = std::uint8_t(rng.below(256));
		} else if (row && KELO_IOC_DIR(cmd) == KELO_IOC_READ && rng.below(2)) {
			arg = reinterpret_cast<unsigned long>(pages.ro);	/* a copy out faults */
		}
		long ret = do_ioctl(fds[b], cmd, arg);
		if (!issued(role_nobody, ret))
			continue;
		/* The host answers a type other than the library's itself. */
		long want = row					    ? res_efault
			    : cmd == KELO_SIMHOST_NOP		    ? 0
			    : KELO_IOC_TYPE_OF(cmd) != KELO_IOC_TYPE ? res_enotty
								    : res_einval;
		if (ret != want)
			wrong("unprivileged number 0x%08x at 0x%lx on board %d: result %ld, expected %ld",
			      cmd, arg, b, ret, want);
		::usleep(100);
	}
}

/* ---- the kick line and the rebinds, as the host's pin history shows them ---- */

struct pin_log {
	std::uint64_t next_seq = 0;	/* set-pin calls taken in */
	bool gap = false;
	std::vector<guest::pin_event> line7;

	void collect(guest::board &b)
	{
		std::vector<guest::pin_event> fresh = b.pins_since(next_seq);
		if (!fresh.empty() && fresh.front().seq != next_seq)
			gap = true;
		for (const guest::pin_event &e : fresh) {
			if (e.line == 7)
				line7.push_back(e);
			next_seq = e.seq + 1;
		}
	}
};

long long sys_number(const std::string &path)
{
	return std::stoll(guest::read_file(path));
}

/* Board 1's unbound stretches, as set-pin counts after the unbind and before the bind. */
struct unbound_span {
	std::uint64_t seq_after_unbind, seq_before_bind;
};

/* What one stress run keeps from phase to phase. */
struct stress_run {
	/* This process keeps both device nodes open throughout, for the debugfs views. */
	guest::board view[boards] = { guest::board(0), guest::board(1) };
	long long tainted = 0, lib_refs = 0, host_refs = 0;
	kernel_log_reader kmsg{ guest::chip_removed_with_lines_held };
	pin_log pins[boards];
	long long tog0 = 0, tog_end = 0;	/* board 0's phase word at both ends of the history */
	std::uint64_t start_us = 0, stop_us = 0;
	std::vector<pid_t> children;
	std::vector<unbound_span> spans;
	std::vector<std::uint64_t> bind_seqs;	/* board 1: set-pin count when each bind began */
	std::uint64_t kicks = 0;

	void prepare();
	void start_processes();
	void rebind_board1_until_the_end();
	void stop_processes_and_collect();
	void check_kernel_and_commands();
	void check_board_state();
	void check_kick_lines();
	void report();
};

/* Panics armed, boards reset, shared state set up, board 0's phase word read. */
void stress_run::prepare()
{
	ASSERT_EQ(guest::write_file("/proc/sys/kernel/panic_on_warn", "1"), 0);
	ASSERT_EQ(guest::write_file("/proc/sys/kernel/panic_on_oops", "1"), 0);
	tainted = sys_number("/proc/sys/kernel/tainted");
	lib_refs = sys_number("/sys/module/tavo_lib_cx25821/refcnt");
	host_refs = sys_number("/sys/module/kelo_simhost/refcnt");
	for (int b = 0; b < boards; b++) {
		view[b].reset();
		view[b].set_reg(reg114, 0xFFFFFFFF);

		std::string node = KELO_SIMHOST_DEVICE + std::to_string(b);
		ASSERT_EQ(::chmod(node.c_str(), 0666), 0) << node;
	}

	shared = map_shared<shared_state>();
	ASSERT_NE(shared, nullptr);
	set_worker_wrongs(&shared->wrongs);
	for (int b = 0; b < boards; b++) {
		shared->last_lo[b] = -1;
		shared->last_hi[b] = -1;
		for (auto &l : shared->level[b])
			l = -1;
	}

	EXPECT_EQ(kmsg.open_at_end(), 0) << "the kernel log cannot be read";
	for (int b = 0; b < boards; b++)
		pins[b].next_seq = view[b].pin_seq();
	/*
	 * Board 0's phase word as it was at that point of its history: no tick
	 * between (a tick writes the word just before its set-pin call, so the
	 * history is looked at again a little later).
	 */
	tog0 = view[0].rec("wdt_tog");
	guest::sleep_ms(20);
	while (view[0].pin_seq() != pins[0].next_seq) {
		pins[0].next_seq = view[0].pin_seq();
		tog0 = view[0].rec("wdt_tog");
		guest::sleep_ms(20);
	}
	start_us = guest::now_us();
}

/* One process per role, each with both device nodes open. */
void stress_run::start_processes()
{
	for (int r = 0; r < roles; r++) {
		pid_t pid = fork_worker([r] {
			if (r == role_nobody && (::setgid(nobody) || ::setuid(nobody)))
				_exit(3);
			int fds[boards];
			for (int b = 0; b < boards; b++) {
				std::string node = KELO_SIMHOST_DEVICE + std::to_string(b);
				fds[b] = ::open(node.c_str(), O_RDWR);
				if (fds[b] < 0)
					_exit(4);
			}
			switch (r) {
			case role_lo: run_field_writer(fds, true); break;
			case role_hi: run_field_writer(fds, false); break;
			case role_pins: run_pins(fds); break;
			case role_modes: run_modes(fds); break;
			case role_info_a:
			case role_info_b: run_info(fds, role(r)); break;
			case role_faces: run_faces(); break;
			default: run_unprivileged(fds); break;
			}
		});
		ASSERT_GE(pid, 0);
		children.push_back(pid);
	}
}

/* Board 1 is unbound and bound again every 0.3 to 2.5 s; board 0 stays bound. */
void stress_run::rebind_board1_until_the_end()
{
	lcg rng{ 17 };
	std::uint64_t next_rebind = start_us + 300000 + rng.below(2200000);
	const std::uint64_t end_us = start_us + std::uint64_t(stress_seconds * 1e6);
	while (guest::now_us() < end_us) {
		guest::sleep_ms(100);
		kmsg.drain();
		for (int b = 0; b < boards; b++)
			pins[b].collect(view[b]);
		if (guest::now_us() < next_rebind)
			continue;
		view[1].unbind();
		std::uint64_t after = view[1].pin_seq();
		guest::sleep_ms(10 + rng.below(90));
		std::uint64_t before = view[1].pin_seq();
		spans.push_back({ after, before });
		bind_seqs.push_back(before);
		view[1].bind();
		next_rebind = guest::now_us() + 300000 + rng.below(2200000);
	}
}

void stress_run::stop_processes_and_collect()
{
	shared->stop = true;
	EXPECT_EQ(collect_workers(children), "") << "every hammering process ends with status 0";
	stop_us = guest::now_us();
	for (int b = 0; b < boards; b++)
		pins[b].collect(view[b]);
	/* Board 0's phase word at the end of the collected history: no tick between. */
	tog_end = view[0].rec("wdt_tog");
	guest::sleep_ms(20);
	while (view[0].pin_seq() != pins[0].next_seq) {
		pins[0].collect(view[0]);
		tog_end = view[0].rec("wdt_tog");
		guest::sleep_ms(20);
	}
	kmsg.drain();
}

/* The commands' results, the kernel log, taint and module references. */
void stress_run::check_kernel_and_commands()
{
	EXPECT_EQ(shared->wrongs.count.load(), 0u) << "first: " << shared->wrongs.first;
	EXPECT_EQ(shared->lost.load(), 0u) << "register field updates lost";
	EXPECT_TRUE(kmsg.counts().faults.empty())
		<< kmsg.counts().faults.size() << " kernel log records of a fault, first: "
		<< kmsg.counts().faults.front();
	EXPECT_EQ(sys_number("/proc/sys/kernel/tainted"), tainted);
	/*
	 * The faces process holds up to two lines of board 1 at a time: each
	 * removal that met them held leaves one or two references where
	 * gpiolib keeps them for good.
	 */
	long long refs = sys_number("/sys/module/tavo_lib_cx25821/refcnt");
	long long held = guest::gpiolib_keeps_removed_lines_module() ? (long long)kmsg.counts().watched : 0;
	EXPECT_GE(refs, lib_refs + held) << kmsg.counts().watched << " chip removals with lines held";
	EXPECT_LE(refs, lib_refs + 2 * held) << kmsg.counts().watched << " chip removals with lines held";
	EXPECT_EQ(kmsg.counts().overruns, 0u) << "the count of chip removals with lines held may be short";
	EXPECT_EQ(sys_number("/sys/module/kelo_simhost/refcnt"), host_refs);
	for (const unbound_span &s : spans)
		EXPECT_EQ(s.seq_before_bind, s.seq_after_unbind) << "set-pin calls while board 1 was unbound";
}

/* Each board holds what the commands left: register fields, identity, lines. */
void stress_run::check_board_state()
{
	for (int b = 0; b < boards; b++) {
		SCOPED_TRACE("board " + std::to_string(b));
		EXPECT_FALSE(pins[b].gap) << "the pin history overflowed between two reads";
		kelo_u32 want = 0xFFFFFFFF;
		if (shared->last_lo[b] >= 0)
			want = reg114_after(want, false, kelo_u32(shared->last_lo[b].load()));
		if (shared->last_hi[b] >= 0)
			want = reg114_after(want, true, kelo_u32(shared->last_hi[b].load()));
		EXPECT_EQ(view[b].reg(reg114), want) << "register 0x114 does not hold each field's last value";
		EXPECT_EQ(view[b].rec("version"), 1);
		EXPECT_EQ(view[b].rec("reversion"), 5);
		EXPECT_EQ(view[b].rec("card_id"), 3 + b);
		EXPECT_EQ(view[b].rec("board_id"), 7 + b);
		kelo_u32 levels = view[b].levels();
		for (int line = 16; line < 24; line++) {
			if (shared->level[b][line] < 0)
				continue;
			EXPECT_EQ(int(levels >> line & 1), shared->level[b][line].load()) << "line " << line;
		}
	}
}

/*
 * Board 0 kicks all along: after bind's reset, one kick per tick,
 * alternating, a period apart (less a jiffy of rounding, plus the
 * workqueue's lateness). Board 1, bound again and again with kicking
 * switched on and off: alternating within each binding, never early.
 */
void stress_run::check_kick_lines()
{
	for (int b = 0; b < boards; b++) {
		SCOPED_TRACE("kick line of board " + std::to_string(b));
		const std::vector<guest::pin_event> &l7 = pins[b].line7;
		std::size_t seg = 0;
		const guest::pin_event *prev = nullptr;
		int want_level = 0;
		for (const guest::pin_event &e : l7) {
			bool new_binding = b == 1 && seg < bind_seqs.size() && e.seq >= bind_seqs[seg];
			if (new_binding) {
				while (seg < bind_seqs.size() && e.seq >= bind_seqs[seg])
					seg++;
				EXPECT_EQ(e.level, 1) << "bind drives line 7 high";
				prev = &e;
				want_level = 0;
				continue;
			}
			if (prev) {
				EXPECT_EQ(e.level, want_level) << "kick at " << e.time_us << " us breaks the alternation";
				std::uint64_t gap = e.time_us - prev->time_us;
				EXPECT_GE(gap, tick_us - jiffy_us) << "kick at " << e.time_us << " us came early";
				if (b == 0) {
					EXPECT_LE(gap, tick_us + tick_slack_us)
						<< "kick at " << e.time_us << " us came late";
				}
			}
			want_level = 1 - e.level;
			prev = &e;
			kicks++;
		}
		/* Board 0 never left kicking; its phase word counts the kicks. */
		if (b == 0) {
			EXPECT_EQ(view[0].rec("wdt_flag"), 1);
			EXPECT_EQ(tog_end, (tog0 + static_cast<long long>(l7.size())) % 2);
		}
		/* The gaps are checked above; this only makes sure the ticks ran at all. */
		if (b == 0) {
			EXPECT_GE(l7.size(), std::size_t(stress_seconds / 2)) << "board 0 kicked too seldom";
		}
	}
}

/* The run's figures, and that every process and the rebinds took part. */
void stress_run::report()
{
	std::uint64_t total = 0, skipped = 0;
	std::string per_role;
	for (int r = 0; r < roles; r++) {
		total += shared->ops[r];
		skipped += shared->skipped[r];
		per_role += std::string(" ") + role_names[r] + "=" + std::to_string(shared->ops[r].load());
	}
	std::string bogomips;
	{
		std::string cpuinfo = guest::read_file("/proc/cpuinfo");
		for (std::size_t at = cpuinfo.find("bogomips"); at != std::string::npos;
		     at = cpuinfo.find("bogomips", at + 1)) {
			std::size_t colon = cpuinfo.find(':', at), nl = cpuinfo.find('\n', at);
			bogomips += (bogomips.empty() ? "" : ",") + cpuinfo.substr(colon + 2, nl - colon - 2);
		}
	}
	/* A delay loop calibrated short on some CPU makes controller reads miss their reply. */
	std::printf("guest-stress: cpu_bogomips=%s\n", bogomips.c_str());
	std::printf("guest-stress: seconds=%.1f processes=%d boards=%d commands=%llu%s "
		    "unbound_skipped=%llu rebinds=%zu kicks=%llu lost_updates=%llu kmsg_records=%llu "
		    "kmsg_overruns=%llu bad_kmsg=%zu tainted=%lld refcnt_lib=%lld refcnt_host=%lld\n",
		    (stop_us - start_us) / 1e6, int(roles), boards, (unsigned long long)total,
		    per_role.c_str(), (unsigned long long)skipped, spans.size(),
		    (unsigned long long)kicks, (unsigned long long)shared->lost.load(),
		    (unsigned long long)kmsg.counts().records, (unsigned long long)kmsg.counts().overruns,
		    kmsg.counts().faults.size(),
		    sys_number("/proc/sys/kernel/tainted"), sys_number("/sys/module/tavo_lib_cx25821/refcnt"),
		    sys_number("/sys/module/kelo_simhost/refcnt"));
	EXPECT_GT(shared->ops[role_nobody].load(), 0u);
	EXPECT_GT(shared->ops[role_faces].load(), 0u);
	EXPECT_FALSE(spans.empty()) << "board 1 was never rebound";
}

/* Runs one phase under its name; false when it failed fatally, which ends the test. */
template <typename F>
bool phase(const char *name, F &&run)
{
	SCOPED_TRACE(std::string("phase: ") + name);
	run();
	return !::testing::Test::HasFatalFailure();
}

class guest_stress : public ::testing::Test {};

TEST_F(guest_stress, processes_hammer_two_boards_while_ticks_run_and_a_board_rebinds)
{
	stress_run run;
	if (!phase("prepare", [&] { run.prepare(); }) ||
	    !phase("start the processes", [&] { run.start_processes(); }))
		return;
	phase("rebind board 1 until the end", [&] { run.rebind_board1_until_the_end(); });
	phase("stop the processes and collect", [&] { run.stop_processes_and_collect(); });
	phase("kernel and commands", [&] { run.check_kernel_and_commands(); });
	phase("board state", [&] { run.check_board_state(); });
	phase("kick lines", [&] { run.check_kick_lines(); });
	phase("report", [&] { run.report(); });
}

} // namespace

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	for (int i = 1; i < argc; i++)
		if (std::strncmp(argv[i], "--seconds=", 10) == 0)
			stress_seconds = std::atof(argv[i] + 10);
	return RUN_ALL_TESTS();
}
