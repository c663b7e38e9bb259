// SPDX-License-Identifier: GPL-2.0
/*
 * gb_lifecycle.cpp - what a board's bind and unbind cost, and the host's
 * unload per board, with a number of boards, against the kernel's own
 * registrations of the same two faces in the same guest:
 *   bind     the host's debugfs "bound" <- 1 (the library registers the
 *            board's gpiochip and watchdog device, and reads the controller,
 *            which answers each request 20 ms later: these waits, from the
 *            host's transfer record, are also given apart) vs a watchdog device
 *            registered as softdog registers its own (kelo_peer_kernel's
 *            "wdt" <- "+") plus a gpio-mockup chip bound to its driver
 *            (sysfs bind: its probe registers the chip)
 *   unbind   "bound" <- 0 vs watchdog_unregister_device ("wdt" <- "-") plus
 *            gpio-mockup's unbind (the chip's removal)
 *   unload   delete_module of the host with every board bound, per board,
 *            vs delete_module of gpio-mockup with as many chips plus that of
 *            kelo_peer_kernel with as many watchdog devices, per board
 * Each write is timed alone from user space (one system call around each
 * path); the figure of a path is the median over boards and rounds.
 */
#include "gb_lifecycle.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "gb_common.h"
#include "kelo_simhost_ioctl.h"

namespace gb {
namespace {

const char peer_wdt[] = "/sys/kernel/debug/kelo_peer_kernel/wdt";
const char mockup_driver[] = "/sys/bus/platform/drivers/gpio-mockup/";

/* finit_module of /kelo/NAME.ko or /usr/bin/NAME.ko with these arguments. */
void load(const std::string &path, const std::string &args)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		die_errno("open " + path);
	if (syscall(SYS_finit_module, fd, args.c_str(), 0) != 0)
		die_errno("finit_module " + path);
	close(fd);
}

/* delete_module, timed: ns. */
double unload(const char *name)
{
	std::uint64_t t0 = now_ns();
	if (syscall(SYS_delete_module, name, O_NONBLOCK) != 0)
		die_errno(std::string("delete_module ") + name);
	return double(now_ns() - t0);
}

double timed_write(int fd, const std::string &text, const std::string &what)
{
	std::uint64_t t0 = now_ns();
	write_at0(fd, text, what);
	return double(now_ns() - t0);
}

/*
 * The controller's waits in the host's transfer record of a board: the
 * gaps between successive transfers of 19 ms or more, in ns.
 */
double controller_waits(int board)
{
	std::istringstream in(read_file(std::string(KELO_SIMHOST_DEBUGFS) + "/board" +
					std::to_string(board) + "/xfers"));
	std::string rec;
	double last = -1, waits = 0;
	while (std::getline(in, rec)) {
		if (rec.compare(0, 2, "t=") != 0)
			continue;
		double t = std::strtod(rec.c_str() + 2, nullptr);
		if (last >= 0 && t - last >= 19000)
			waits += t - last;
		last = t;
	}
	return waits * 1e3;
}

struct figures {
	std::vector<double> bind_less_waits, bind, unbind, wdt_add, wdt_del, chip_bind, chip_unbind;
	std::vector<double> host_unload, mockup_unload, peer_unload;	/* per board */
};

std::string mockup_args(int boards, unsigned lines)
{
	std::string a = "gpio_mockup_ranges=";
	for (int b = 0; b < boards; b++)
		a += (b ? ",-1," : "-1,") + std::to_string(lines);
	return a;
}

unsigned face_lines()
{
	int fd = open(gpiochip_labelled(board_face_label(0)).c_str(), O_RDONLY | O_CLOEXEC);
	struct gpiochip_info info = {};
	if (fd < 0 || ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) < 0)
		die_errno("the board's gpiochip");
	close(fd);
	return info.lines;
}

void one_round(int boards, unsigned lines, figures &f, bool keep)
{
	std::vector<int> bound;
	for (int b = 0; b < boards; b++)
		bound.push_back(open_for_writes(std::string(KELO_SIMHOST_DEBUGFS) + "/board" +
						std::to_string(b) + "/bound"));
	int wdt = open_for_writes(peer_wdt);
	int unbind = open_for_writes(std::string(mockup_driver) + "unbind");
	int bind = open_for_writes(std::string(mockup_driver) + "bind");
	figures r;
	for (int b = 0; b < boards; b++)
		r.unbind.push_back(timed_write(bound[b], "0\n", "unbind board " + std::to_string(b)));
	for (int b = 0; b < boards; b++)
		r.wdt_del.push_back(timed_write(wdt, "-", "watchdog_unregister_device"));
	for (int b = 0; b < boards; b++)
		r.chip_unbind.push_back(timed_write(unbind, "gpio-mockup." + std::to_string(b),
						    "gpio-mockup unbind"));
	for (int b = 0; b < boards; b++) {
		std::string xfers = std::string(KELO_SIMHOST_DEBUGFS) + "/board" + std::to_string(b) + "/xfers";
		if (!write_file(xfers, "clear\n"))
			die("cannot clear the transfer record of board " + std::to_string(b));
		r.bind.push_back(timed_write(bound[b], "1\n", "bind board " + std::to_string(b)));
		r.bind_less_waits.push_back(r.bind.back() - controller_waits(b));
	}
	for (int b = 0; b < boards; b++)
		r.wdt_add.push_back(timed_write(wdt, "+", "watchdog_register_device"));
	for (int b = 0; b < boards; b++)
		r.chip_bind.push_back(timed_write(bind, "gpio-mockup." + std::to_string(b),
						  "gpio-mockup bind"));
	for (int fd : bound)
		close(fd);
	close(wdt);
	close(unbind);
	close(bind);

	/* Every board bound again: the unloads, then everything back. */
	if (access("/dev/kelo0", F_OK) != 0)
		die("board 0 has no device after its bind");
	r.host_unload.push_back(unload("kelo_simhost") / boards);
	r.mockup_unload.push_back(unload("gpio_mockup_bench") / boards);
	r.peer_unload.push_back(unload("kelo_peer_kernel") / boards);
	load("/kelo/kelo_simhost.ko", "boards=" + std::to_string(boards));
	load("/usr/bin/gpio_mockup_bench.ko", mockup_args(boards, lines));
	load("/usr/bin/kelo_peer_kernel.ko", "");
	int w = open_for_writes(peer_wdt);
	for (int b = 0; b < boards; b++)
		write_at0(w, "+", "watchdog_register_device");
	close(w);
	if (!keep)
		return;
	for (auto [to, from] : { std::pair{ &f.bind, &r.bind }, { &f.bind_less_waits, &r.bind_less_waits }, { &f.unbind, &r.unbind },
				 { &f.wdt_add, &r.wdt_add }, { &f.wdt_del, &r.wdt_del },
				 { &f.chip_bind, &r.chip_bind }, { &f.chip_unbind, &r.chip_unbind },
				 { &f.host_unload, &r.host_unload }, { &f.mockup_unload, &r.mockup_unload },
				 { &f.peer_unload, &r.peer_unload } })
		to->insert(to->end(), from->begin(), from->end());
}

} // namespace

int run_lifecycle(int boards, int rounds)
{
	if (std::system("rmmod kelo_simhost") != 0)
		die("rmmod kelo_simhost failed");
	load("/kelo/kelo_simhost.ko", "boards=" + std::to_string(boards));
	unsigned lines = face_lines();
	if (!load_extra_module("gpio_mockup_bench", mockup_args(boards, lines)) ||
	    !load_extra_module("kelo_peer_kernel"))
		die("the guest holds no gpio_mockup_bench.ko or kelo_peer_kernel.ko");
	int w = open_for_writes(peer_wdt);
	for (int b = 0; b < boards; b++)
		write_at0(w, "+", "watchdog_register_device");
	close(w);

	figures f;
	for (int r = 0; r <= rounds; r++)
		one_round(boards, lines, f, r > 0);

	double bind = median(f.bind), unbind = median(f.unbind);
	double reg = median(f.wdt_add) + median(f.chip_bind);
	double unreg = median(f.wdt_del) + median(f.chip_unbind);
	double host = median(f.host_unload), peers = median(f.mockup_unload) + median(f.peer_unload);
	std::printf("\nlifecycle, %d board(s), %d rounds (per board, median; us)\n", boards, rounds);
	double bind_lw = median(f.bind_less_waits);
	std::printf("  bind less the controller's waits %.1f us: ratio %.3f\n", bind_lw / 1e3, bind_lw / reg);
	std::printf("  bind    %10.1f   watchdog_register_device %8.1f + gpio-mockup bind %8.1f = %8.1f  ratio %.3f\n",
		    bind / 1e3, median(f.wdt_add) / 1e3, median(f.chip_bind) / 1e3, reg / 1e3, bind / reg);
	std::printf("  unbind  %10.1f   watchdog_unregister_device %6.1f + gpio-mockup unbind %6.1f = %8.1f  ratio %.3f\n",
		    unbind / 1e3, median(f.wdt_del) / 1e3, median(f.chip_unbind) / 1e3, unreg / 1e3, unbind / unreg);
	std::printf("  unload  %10.1f   gpio-mockup's unload %8.1f + the peer's %8.1f = %8.1f  ratio %.3f\n",
		    host / 1e3, median(f.mockup_unload) / 1e3, median(f.peer_unload) / 1e3, peers / 1e3,
		    host / peers);
	json_object o;
	o.str("kind", "lifecycle").num("boards", boards).num("rounds", rounds).num("lines", lines)
		.num("bind_ns", bind).num("bind_less_waits_ns", bind_lw).num("unbind_ns", unbind)
		.num("bind_max_ns", *std::max_element(f.bind.begin(), f.bind.end()))
		.num("unbind_max_ns", *std::max_element(f.unbind.begin(), f.unbind.end()))
		.num("wdt_register_ns", median(f.wdt_add)).num("wdt_unregister_ns", median(f.wdt_del))
		.num("chip_bind_ns", median(f.chip_bind)).num("chip_unbind_ns", median(f.chip_unbind))
		.num("host_unload_per_board_ns", host).num("mockup_unload_per_board_ns", median(f.mockup_unload))
		.num("peer_unload_per_board_ns", median(f.peer_unload));
	emit_json(o.text());
	return 0;
}

} // namespace gb
