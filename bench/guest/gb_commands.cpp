// SPDX-License-Identifier: GPL-2.0
/*
 * gb_commands.cpp - what a command costs in the guest, through the library
 * and through the kernel's own paths to the same line or bus.
 *
 * Each group times its paths in turn, batch by batch, for a number of
 * rounds, so that every path of a group sees the same conditions; a row's
 * figure is the median of its batches, and its ratio is taken to the
 * group's baseline, measured in the same rounds:
 *   pin read   KELO_GPIO get and GPIO_V2_LINE_GET_VALUES on the board's gpiochip
 *              vs the host's do-nothing ioctl vs GET_VALUES on the host's own chip;
 *              the board's gpiochip also vs gpio-mockup's (group "gpiochip read")
 *   pin drive  the same with KELO_GPIO set and GPIO_V2_LINE_SET_VALUES
 *   keep-alive WDIOC_KEEPALIVE and a write on the board's watchdog device
 *              vs softdog's (soft_noboot=1) and the host's do-nothing ioctl
 *   watchdog   open, magic close (write "V", close) and close on the board's
 *              watchdog device vs on softdog's
 *   bus scan   KELO_I2C_SCAN   vs the same scan with the kernel's own calls
 *              (kelo_peer_kernel: 128 i2c_transfer and the scan's log lines, each
 *              also alone, and with the lines handed to printk as the library's
 *              wrapper hands them) vs 128 I2C_RDWR empty reads vs i2cdetect -y -a -q
 *   controller KELO_MCU_INFO   vs its three 20 ms waits (a bound, not a path)
 * softdog, gpio-mockup (gpio_mockup_bench) and kelo_peer_kernel are loaded
 * where the host side put them in the guest; their rows are left out else.
 * Before timing, each path is checked to reach the board and agree with
 * its peers, so no figure comes from a path that fails.
 */
#include "gb_commands.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gb_common.h"
#include "kelo_ap.h"
#include "kelo_simhost_ioctl.h"

namespace gb {
namespace {

constexpr int bench_board = 0;
constexpr kelo_u32 read_pin = 4;	/* logical pin 4: bridge line 19 */
constexpr unsigned read_line = 19;
constexpr kelo_u32 drive_pin = 0;	/* logical pin 0: bridge line 20 */
constexpr unsigned drive_line = 20;
constexpr int scan_addrs = 128;		/* 7-bit addresses the library probes */
constexpr double mcu_wait_ms = 60.0;	/* three controller reads of 20 ms */

const std::string debugfs = std::string(KELO_SIMHOST_DEBUGFS) + "/board0/";

/* One way of doing a group's operation; its batches' ns per operation. */
struct bench_path {
	std::string name;
	std::function<void()> op;
	int batch;			/* operations per timed batch */
	std::vector<double> ns;
};

/* Times the paths round by round; the first round warms up and is dropped. */
void run_rounds(std::vector<bench_path> &paths, int rounds)
{
	for (int r = 0; r <= rounds; r++) {
		for (bench_path &p : paths) {
			std::uint64_t t0 = now_ns();
			for (int i = 0; i < p.batch; i++)
				p.op();
			std::uint64_t t1 = now_ns();
			if (r > 0)
				p.ns.push_back(double(t1 - t0) / p.batch);
		}
	}
}

struct row {
	std::string group, path;
	double ns;		/* median per operation */
	double ratio;		/* to the group's baseline */
	std::string baseline;
	int samples;
};

std::vector<row> rows;

/* The anchors' modules the guest holds, loaded by run_commands. */
bool have_softdog, have_mockup, have_peer;
const char softdog_identity[] = "Software Watchdog";
const char mockup_label[] = "gpio-mockup-A";
const char peer_scan[] = "/sys/kernel/debug/kelo_peer_kernel/scan";

void add_rows(const std::string &group, const std::vector<bench_path> &paths,
	      std::size_t baseline)
{
	double base = median(paths[baseline].ns);
	for (const bench_path &p : paths)
		rows.push_back({ group, p.name, median(p.ns), median(p.ns) / base,
				 paths[baseline].name, int(p.ns.size()) });
}

/* A group of two paths of other groups' rounds: one against the other. */
void add_pair(const std::string &group, const bench_path &path, const bench_path &base)
{
	double b = median(base.ns);
	rows.push_back({ group, path.name, median(path.ns), median(path.ns) / b, base.name,
			 int(path.ns.size()) });
	rows.push_back({ group, base.name, b, 1.0, base.name, int(base.ns.size()) });
}

void must_ioctl(int fd, unsigned long cmd, void *arg, const char *what)
{
	if (ioctl(fd, cmd, arg) < 0)
		die_errno(what);
}

/* ---- the three roads to a line ---- */

struct line_fds {
	int board;	/* /dev/kelo0 */
	int in;		/* line request of the read line */
	int out;	/* line request of the drive line */
	int face_in;	/* the same lines on the board's own gpiochip */
	int face_out;
	int mock_in;	/* the same offsets on gpio-mockup's chip, or -1 */
	int mock_out;
};

int request_line(const std::string &chip, unsigned line, bool output)
{
	int fd = open(chip.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		die_errno("open " + chip);
	struct gpio_v2_line_request req;
	std::memset(&req, 0, sizeof(req));
	req.offsets[0] = line;
	req.num_lines = 1;
	req.config.flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
	std::snprintf(req.consumer, sizeof(req.consumer), "kelo-bench");
	must_ioctl(fd, GPIO_V2_GET_LINE_IOCTL, &req, "GPIO_V2_GET_LINE_IOCTL");
	close(fd);
	return req.fd;
}

long kelo_ioctl(int fd, unsigned int cmd, void *arg)
{
	return ioctl(fd, cmd, arg);
}

kelo_u32 lib_read(int fd)
{
	kelo_gpio_s rec = { KELO_GPIO_GET, read_pin, 7 };
	if (kelo_ioctl(fd, KELO_GPIO, &rec) < 0)
		die_errno("KELO_GPIO get");
	return rec.value;
}

kelo_u32 cdev_read(int fd)
{
	struct gpio_v2_line_values v = { 0, 1 };
	must_ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &v, "GPIO_V2_LINE_GET_VALUES_IOCTL");
	return kelo_u32(v.bits & 1);
}

unsigned long levels_now()
{
	return std::strtoul(read_file(debugfs + "levels").c_str(), nullptr, 16);
}

/* Both roads read what the bank holds, and both drives reach it. */
void check_lines(const line_fds &f)
{
	for (unsigned long level : { 1ul, 0ul }) {
		if (!write_file(debugfs + "levels", std::to_string(level << read_line) + "\n"))
			die("cannot set the levels through debugfs");
		if (lib_read(f.board) != level || cdev_read(f.in) != level || cdev_read(f.face_in) != level)
			die("pin read: the library, the board's gpiochip and the host's disagree with the bank");
	}
	for (kelo_u32 level : { 1u, 0u }) {
		kelo_gpio_s rec = { KELO_GPIO_SET, drive_pin, level };
		if (kelo_ioctl(f.board, KELO_GPIO, &rec) < 0)
			die_errno("KELO_GPIO set");
		if (((levels_now() >> drive_line) & 1) != level)
			die("pin drive: the library's drive did not reach the line");
		struct gpio_v2_line_values v = { level ^ 1u, 1 };
		must_ioctl(f.out, GPIO_V2_LINE_SET_VALUES_IOCTL, &v, "GPIO_V2_LINE_SET_VALUES_IOCTL");
		if (((levels_now() >> drive_line) & 1) != (level ^ 1u))
			die("pin drive: the GPIO character device's drive did not reach the line");
		v.bits = level;
		must_ioctl(f.face_out, GPIO_V2_LINE_SET_VALUES_IOCTL, &v, "GPIO_V2_LINE_SET_VALUES_IOCTL");
		if (((levels_now() >> drive_line) & 1) != level)
			die("pin drive: the board's gpiochip's drive did not reach the line");
	}
	if (kelo_ioctl(f.board, KELO_SIMHOST_NOP, nullptr) != 0)
		die_errno("KELO_SIMHOST_NOP");
}

void bench_pins(int rounds)
{
	std::string chip = gpiochip_of(bench_board);
	std::string face = gpiochip_labelled(board_face_label(bench_board));
	line_fds f = { open_board(bench_board), request_line(chip, read_line, false),
		       request_line(chip, drive_line, true), request_line(face, read_pin, false),
		       request_line(face, drive_pin, true), -1, -1 };
	check_lines(f);
	if (have_mockup) {
		std::string mock = gpiochip_labelled(mockup_label);
		f.mock_in = request_line(mock, read_pin, false);
		f.mock_out = request_line(mock, drive_pin, true);
		cdev_read(f.mock_in);
	}

	constexpr int batch = 2000;
	std::vector<bench_path> reads = {
		{ "library KELO_GPIO get", [&] { lib_read(f.board); }, batch, {} },
		{ "host do-nothing ioctl", [&] { kelo_ioctl(f.board, KELO_SIMHOST_NOP, nullptr); }, batch, {} },
		{ "board gpiochip GET_VALUES", [&] { cdev_read(f.face_in); }, batch, {} },
		{ "host gpiochip GET_VALUES", [&] { cdev_read(f.in); }, batch, {} },
	};
	if (have_mockup)
		reads.push_back({ "gpio-mockup GET_VALUES", [&] { cdev_read(f.mock_in); }, batch, {} });
	run_rounds(reads, rounds);
	std::vector<bench_path> own(reads.begin(), reads.begin() + 4);
	add_rows("pin read", own, 3);
	if (have_mockup)
		add_pair("gpiochip read", reads[2], reads[4]);

	kelo_gpio_s set_rec[2] = { { KELO_GPIO_SET, drive_pin, 0 }, { KELO_GPIO_SET, drive_pin, 1 } };
	struct gpio_v2_line_values set_val[2] = { { 0, 1 }, { 1, 1 } };
	int lk = 0, ck = 0, fk = 0, mk = 0;
	std::vector<bench_path> drives = {
		{ "library KELO_GPIO set",
		  [&] {
			  if (kelo_ioctl(f.board, KELO_GPIO, &set_rec[lk ^= 1]) < 0)
				  die_errno("KELO_GPIO set");
		  },
		  batch, {} },
		{ "host do-nothing ioctl", [&] { kelo_ioctl(f.board, KELO_SIMHOST_NOP, nullptr); }, batch, {} },
		{ "board gpiochip SET_VALUES",
		  [&] { must_ioctl(f.face_out, GPIO_V2_LINE_SET_VALUES_IOCTL, &set_val[fk ^= 1], "SET_VALUES"); },
		  batch, {} },
		{ "host gpiochip SET_VALUES",
		  [&] { must_ioctl(f.out, GPIO_V2_LINE_SET_VALUES_IOCTL, &set_val[ck ^= 1], "SET_VALUES"); },
		  batch, {} },
	};
	if (have_mockup)
		drives.push_back({ "gpio-mockup SET_VALUES",
				   [&] { must_ioctl(f.mock_out, GPIO_V2_LINE_SET_VALUES_IOCTL, &set_val[mk ^= 1], "SET_VALUES"); },
				   batch, {} });
	run_rounds(drives, rounds);
	std::vector<bench_path> own_drives(drives.begin(), drives.begin() + 4);
	add_rows("pin drive", own_drives, 3);
	if (have_mockup) {
		add_pair("gpiochip drive", drives[2], drives[4]);
		close(f.mock_in);
		close(f.mock_out);
	}
	close(f.face_in);
	close(f.face_out);
	close(f.in);
	close(f.out);
	close(f.board);
}

/* ---- the watchdog device: a keep-alive against the ioctl road itself ---- */

/* Set-pin calls on line 7 in the host's pin history ("<seq> <us> <line> <level>"). */
int kicks_recorded()
{
	std::istringstream in(read_file(debugfs + "pins"));
	unsigned long long seq, us;
	int line, level, kicks = 0;
	while (in >> seq >> us >> line >> level)
		kicks += line == 7;
	return kicks;
}

/* Each keep-alive kicks line 7 once; opening switches the controller on. */
void bench_keepalive(int rounds)
{
	int board = open_board(bench_board);
	std::string node = watchdog_of(bench_board);
	int wdt = open(node.c_str(), O_WRONLY | O_CLOEXEC);
	if (wdt < 0)
		die_errno("open " + node);
	if (!write_file(debugfs + "pins", "clear\n"))
		die("cannot clear the pin history");
	if (ioctl(wdt, WDIOC_KEEPALIVE, 0) < 0)
		die_errno("WDIOC_KEEPALIVE");
	if (kicks_recorded() != 1)
		die("keep-alive: not one set-pin call on line 7");

	constexpr int batch = 2000;
	std::vector<bench_path> pings = {
		{ "library WDIOC_KEEPALIVE",
		  [&] {
			  if (ioctl(wdt, WDIOC_KEEPALIVE, 0) < 0)
				  die_errno("WDIOC_KEEPALIVE");
		  },
		  batch, {} },
		{ "library write", [&] {
			  if (write(wdt, "k", 1) != 1)
				  die_errno("write " + node);
		  },
		  batch, {} },
		{ "host do-nothing ioctl", [&] { kelo_ioctl(board, KELO_SIMHOST_NOP, nullptr); }, batch, {} },
	};
	std::string dog_node;
	int dog = -1;
	if (have_softdog) {
		dog_node = watchdog_identified(softdog_identity);
		dog = open(dog_node.c_str(), O_WRONLY | O_CLOEXEC);
		if (dog < 0)
			die_errno("open " + dog_node);
		pings.push_back({ "softdog WDIOC_KEEPALIVE",
				  [&] {
					  if (ioctl(dog, WDIOC_KEEPALIVE, 0) < 0)
						  die_errno("softdog WDIOC_KEEPALIVE");
				  },
				  batch, {} });
		pings.push_back({ "softdog write",
				  [&] {
					  if (write(dog, "k", 1) != 1)
						  die_errno("write " + dog_node);
				  },
				  batch, {} });
	}
	run_rounds(pings, rounds);
	std::vector<bench_path> own(pings.begin(), pings.begin() + 3);
	add_rows("keep-alive", own, 2);
	if (have_softdog) {
		add_pair("watchdog WDIOC_KEEPALIVE", pings[0], pings[3]);
		add_pair("watchdog write", pings[1], pings[4]);
		if (write(dog, "V", 1) != 1)
			die_errno("write " + dog_node);
		close(dog);
	}
	if (write(wdt, "V", 1) != 1)
		die_errno("write " + node);
	close(wdt);
	close(board);
}

/*
 * Open, magic close and close on a watchdog device, each timed alone: an
 * open that starts it, then a write of "V" and a close that stop it; then
 * an open that starts it again and a close without the magic, which leaves
 * it running (the core says so in the log, for either driver), and the
 * magic close of an open that finds it running, untimed, to stop it.
 */
struct open_close {
	bench_path open, magic_close, close;
};

void open_close_batch(const std::string &node, open_close &oc, int batch)
{
	double t_open = 0, t_magic = 0, t_close = 0;
	for (int i = 0; i < batch; i++) {
		std::uint64_t t0 = now_ns();
		int fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
		std::uint64_t t1 = now_ns();
		if (fd < 0)
			die_errno("open " + node);
		if (write(fd, "V", 1) != 1)
			die_errno("write V " + node);
		close(fd);
		std::uint64_t t2 = now_ns();
		fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
		if (fd < 0)
			die_errno("open " + node);
		std::uint64_t t3 = now_ns();
		close(fd);
		std::uint64_t t4 = now_ns();
		fd = open(node.c_str(), O_WRONLY | O_CLOEXEC);
		if (fd < 0 || write(fd, "V", 1) != 1)
			die_errno("reopen " + node);
		close(fd);
		t_open += double(t1 - t0);
		t_magic += double(t2 - t1);
		t_close += double(t4 - t3);
	}
	oc.open.ns.push_back(t_open / batch);
	oc.magic_close.ns.push_back(t_magic / batch);
	oc.close.ns.push_back(t_close / batch);
}

void bench_open_close(int rounds)
{
	if (!have_softdog)
		return;
	std::string lib = watchdog_of(bench_board), dog = watchdog_identified(softdog_identity);
	open_close l = { { "library open", {}, 0, {} }, { "library magic close", {}, 0, {} },
			 { "library close", {}, 0, {} } };
	open_close d = { { "softdog open", {}, 0, {} }, { "softdog magic close", {}, 0, {} },
			 { "softdog close", {}, 0, {} } };
	constexpr int batch = 50;
	for (int r = 0; r <= rounds; r++) {
		open_close_batch(lib, l, batch);
		open_close_batch(dog, d, batch);
		if (r == 0) {	/* the warm-up round */
			for (open_close *oc : { &l, &d })
				for (bench_path *p : { &oc->open, &oc->magic_close, &oc->close })
					p->ns.clear();
		}
	}
	add_pair("watchdog open", l.open, d.open);
	add_pair("watchdog magic close", l.magic_close, d.magic_close);
	add_pair("watchdog close", l.close, d.close);
}

/* ---- the bus: the library's scan, the same probes through i2c-dev, i2cdetect ---- */

kelo_u32 lib_scan(int fd)
{
	kelo_u32 found = 0;
	if (kelo_ioctl(fd, KELO_I2C_SCAN, &found) < 0)
		die_errno("KELO_I2C_SCAN");
	return found;
}

/* The library's probe from user space: an empty read at every 7-bit address. */
int rdwr_scan(int fd)
{
	int found = 0;
	for (int addr = 0; addr < scan_addrs; addr++) {
		unsigned char scratch = 0;
		struct i2c_msg msg = { kelo_u16(addr), I2C_M_RD, 0, &scratch };
		struct i2c_rdwr_ioctl_data data = { &msg, 1 };
		if (ioctl(fd, I2C_RDWR, &data) > 0)
			found++;
	}
	return found;
}

/* i2cdetect in quick-write mode over every address; its output when asked. */
int i2cdetect(int adapter, std::string *output)
{
	int pipefd[2];
	if (pipe(pipefd) < 0)
		die_errno("pipe");
	pid_t pid = fork();
	if (pid < 0)
		die_errno("fork");
	if (pid == 0) {
		dup2(pipefd[1], 1);
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 2);
		close(pipefd[0]);
		std::string n = std::to_string(adapter);
		execlp("i2cdetect", "i2cdetect", "-y", "-a", "-q", n.c_str(), (char *)nullptr);
		_exit(127);
	}
	close(pipefd[1]);
	char buf[4096];
	ssize_t got;
	while ((got = read(pipefd[0], buf, sizeof(buf))) > 0)
		if (output)
			output->append(buf, std::size_t(got));
	close(pipefd[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

/* The devices i2cdetect lists: two-digit hex cells of its grid. */
int i2cdetect_found(const std::string &out)
{
	int found = 0;
	std::size_t pos = out.find('\n');	/* skip the column header */
	while (pos != std::string::npos && pos < out.size()) {
		std::size_t end = out.find('\n', pos + 1);
		std::string line = out.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
		std::size_t colon = line.find(':');
		if (colon != std::string::npos) {
			for (std::size_t i = colon + 1; i + 2 <= line.size(); i += 3) {
				std::string cell = line.substr(i + 1, 2);
				if (cell.size() == 2 && std::isxdigit(cell[0]) && std::isxdigit(cell[1]))
					found++;
			}
		}
		pos = end;
	}
	return found;
}

void bench_scan(int rounds)
{
	int board = open_board(bench_board);
	int adapter = i2c_adapter_of(bench_board);
	std::string dev = "/dev/i2c-" + std::to_string(adapter);
	int bus = open(dev.c_str(), O_RDWR | O_CLOEXEC);
	if (bus < 0)
		die_errno("open " + dev);

	kelo_u32 lib_found = lib_scan(board);
	int rdwr_found = rdwr_scan(bus);
	std::string out;
	int rc = i2cdetect(adapter, &out);
	int tool_found = i2cdetect_found(out);
	if (rc != 0)
		die("i2cdetect failed with status " + std::to_string(rc));
	if (lib_found == 0 || int(lib_found) != rdwr_found || rdwr_found != tool_found)
		die("bus scan: the library found " + std::to_string(lib_found) + ", I2C_RDWR " +
		    std::to_string(rdwr_found) + ", i2cdetect " + std::to_string(tool_found));
	std::printf("bus scan: %u devices answer on %s (library, I2C_RDWR and i2cdetect agree)\n",
		    lib_found, dev.c_str());

	/*
	 * The library logs a line per probe, as it must; 128 lines written to
	 * /dev/kmsg show what that much printk costs here.
	 */
	int kmsg = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
	if (kmsg < 0)
		die_errno("open /dev/kmsg");
	const char line[] = "\nWM addr 0x f0 ,ret= 1 ";
	int peer = have_peer ? open_for_writes(peer_scan) : -1;
	std::string an = std::to_string(adapter);
	if (have_peer) {
		write_at0(peer, an + " 3\n", "kelo_peer_kernel scan");
		int answered = std::atoi(read_file(peer_scan).c_str());
		if (answered != int(lib_found))
			die("bus scan: the kernel's own scan found " + std::to_string(answered) +
			    ", the library " + std::to_string(lib_found));
	}
	std::vector<bench_path> scans = {
		{ "library KELO_I2C_SCAN", [&] { lib_scan(board); }, 10, {} },
		{ "host do-nothing ioctl", [&] { kelo_ioctl(board, KELO_SIMHOST_NOP, nullptr); }, 1000, {} },
		{ "i2c-dev 128 x I2C_RDWR", [&] { rdwr_scan(bus); }, 10, {} },
		{ "i2cdetect -y -a -q (process)", [&] { i2cdetect(adapter, nullptr); }, 1, {} },
		{ "128 x write /dev/kmsg",
		  [&] {
			  for (int i = 0; i < scan_addrs; i++)
				  if (write(kmsg, line, sizeof(line) - 1) < 0)
					  die_errno("write /dev/kmsg");
		  },
		  10, {} },
	};
	if (have_peer) {
		for (int mode : { 3, 1, 2, 7 }) {
			static const char *const names[] = { "", "kernel: 128 i2c_transfer",
				"kernel: the scan's log lines", "kernel: i2c_transfer and log lines",
				"", "", "", "kernel: the same, lines handed over as %pV" };
			std::string cmd = an + " " + std::to_string(mode) + "\n";
			scans.push_back({ names[mode], [peer, cmd] { write_at0(peer, cmd, "kelo_peer_kernel scan"); },
					  10, {} });
		}
	}
	run_rounds(scans, rounds);
	add_rows("bus scan", scans, 2);
	if (have_peer) {
		/*
		 * The library's scan split: its time less the kernel's log lines
		 * is what its transfers cost, to set against 128 i2c_transfer;
		 * less the kernel's transfers, what its log lines cost.
		 */
		const bench_path &lib = scans[0], &both = scans[5], &xfers = scans[6], &lines = scans[7];
		add_pair("bus scan, whole", lib, both);
		/* The kernel's scan with the library's way of handing a line to printk. */
		rows.push_back({ "bus scan, whole", scans[8].name, median(scans[8].ns),
				 median(scans[8].ns) / median(both.ns), both.name, int(scans[8].ns.size()) });
		double l = median(lib.ns), x = median(xfers.ns), g = median(lines.ns);
		rows.push_back({ "bus scan, transfers", "library scan less the kernel's log lines", l - g,
				 (l - g) / x, xfers.name, int(lib.ns.size()) });
		rows.push_back({ "bus scan, transfers", xfers.name, x, 1.0, xfers.name, int(xfers.ns.size()) });
		rows.push_back({ "bus scan, log lines", "library scan less the kernel's transfers", l - x,
				 (l - x) / g, lines.name, int(lib.ns.size()) });
		rows.push_back({ "bus scan, log lines", lines.name, g, 1.0, lines.name, int(lines.ns.size()) });
		close(peer);
	}
	close(kmsg);
	close(bus);
	close(board);
}

/* ---- controller information: bounded below by three 20 ms waits ---- */

void bench_mcu(int rounds)
{
	int board = open_board(bench_board);
	mcu_info_s info = {};
	if (kelo_ioctl(board, KELO_MCU_INFO, &info) < 0)
		die_errno("KELO_MCU_INFO");
	if (info.version == 0 && info.board_id == 0)
		die("KELO_MCU_INFO: the controller did not answer");
	std::vector<bench_path> mcu = {
		{ "library KELO_MCU_INFO",
		  [&] {
			  if (kelo_ioctl(board, KELO_MCU_INFO, &info) < 0)
				  die_errno("KELO_MCU_INFO");
		  },
		  1, {} },
	};
	run_rounds(mcu, rounds);
	double ms = median(mcu[0].ns) / 1e6;
	const char *bound = "3 x 20 ms waits (60 ms)";
	rows.push_back({ "controller info", mcu[0].name, median(mcu[0].ns), ms / mcu_wait_ms,
			 bound, int(mcu[0].ns.size()) });

	/*
	 * Where the time goes, from the host's record of the six transfers
	 * (microsecond stamps): each request to its reply is one wait.
	 */
	std::vector<double> waits, outside;
	for (int r = 0; r < rounds; r++) {
		if (!write_file(debugfs + "xfers", "clear\n"))
			die("cannot clear the transfer record");
		std::uint64_t t0 = now_ns();
		if (kelo_ioctl(board, KELO_MCU_INFO, &info) < 0)
			die_errno("KELO_MCU_INFO");
		double total_us = double(now_ns() - t0) / 1e3;
		std::vector<double> t;
		std::istringstream in(read_file(debugfs + "xfers"));
		std::string rec;
		while (std::getline(in, rec))
			if (rec.compare(0, 2, "t=") == 0)
				t.push_back(std::strtod(rec.c_str() + 2, nullptr));
		if (t.size() != 6)
			die("KELO_MCU_INFO: " + std::to_string(t.size()) + " transfers recorded, not 6");
		double w = (t[1] - t[0]) + (t[3] - t[2]) + (t[5] - t[4]);
		waits.push_back(w * 1e3);
		outside.push_back((total_us - w) * 1e3);
	}
	rows.push_back({ "controller info", "its 3 waits (host record; own runs)", median(waits),
			 median(waits) / 1e6 / mcu_wait_ms, bound, int(waits.size()) });
	rows.push_back({ "controller info", "all but the waits (same runs)", median(outside),
			 median(outside) / 1e6 / mcu_wait_ms, bound, int(outside.size()) });
	close(board);
}

std::string fmt_time(double ns)
{
	char buf[32];
	if (ns >= 1e6)
		std::snprintf(buf, sizeof(buf), "%.3f ms", ns / 1e6);
	else
		std::snprintf(buf, sizeof(buf), "%.2f us", ns / 1e3);
	return buf;
}

} // namespace

int run_commands(int rounds)
{
	have_softdog = load_extra_module("softdog", "soft_noboot=1");
	have_peer = load_extra_module("kelo_peer_kernel");
	/* As many lines as the board's gpiochip has. */
	{
		int fd = open(gpiochip_labelled(board_face_label(bench_board)).c_str(), O_RDONLY | O_CLOEXEC);
		struct gpiochip_info info;
		std::memset(&info, 0, sizeof(info));
		if (fd < 0 || ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) < 0)
			die_errno("the board's gpiochip");
		close(fd);
		have_mockup = load_extra_module("gpio_mockup_bench",
						"gpio_mockup_ranges=-1," + std::to_string(info.lines));
	}
	std::printf("anchors in the guest: softdog %s, gpio-mockup %s, kelo_peer_kernel %s\n",
		    have_softdog ? "yes" : "no", have_mockup ? "yes" : "no", have_peer ? "yes" : "no");
	bench_pins(rounds);
	bench_keepalive(rounds);
	bench_open_close(rounds);
	bench_scan(rounds);
	bench_mcu(rounds);

	std::printf("\n%-16s %-30s %12s %8s  %s\n", "group", "path", "median", "ratio", "baseline");
	std::string rows_json;
	for (const row &r : rows) {
		std::printf("%-16s %-30s %12s %8.3f  %s\n", r.group.c_str(), r.path.c_str(),
			    fmt_time(r.ns).c_str(), r.ratio, r.baseline.c_str());
		json_object o;
		o.str("group", r.group).str("path", r.path).num("median_ns", r.ns)
			.num("ratio", r.ratio).str("baseline", r.baseline).num("samples", r.samples);
		rows_json += (rows_json.empty() ? "" : ", ") + o.text();
	}
	std::printf("each row: median of %d batches; ratio: to the baseline of its group, same run\n",
		    rounds);
	json_object top;
	top.str("kind", "commands").num("rounds", rounds).raw("rows", "[" + rows_json + "]");
	emit_json(top.text());
	return 0;
}

} // namespace gb
