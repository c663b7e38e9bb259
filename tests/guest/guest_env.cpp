// SPDX-License-Identifier: GPL-2.0
/*
 * guest_env.cpp - the guest tests' view of the running system. See
 * guest_env.h.
 */
#include "guest_env.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kelo_simhost_ioctl.h"

namespace guest {

/* ---- files ---- */

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in) {
		ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
		return "";
	}
	// Copying the stream buffer reads up to end of file without asking for a size, which matters
	// for debugfs and proc files, as they report a size of 0.
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

// Neither O_CREAT nor O_TRUNC is given, so a path that does not exist comes back as -ENOENT
// instead of becoming a new file. The data goes out in a single write, so that a control file gets
// one command whole.
int write_file(const std::string &path, const std::string &data)
{
	int fd = ::open(path.c_str(), O_WRONLY);
	if (fd < 0)
		return -errno;
	ssize_t n = ::write(fd, data.data(), data.size());
	// The errno is kept before the close, which may overwrite it.
	int ret = n < 0 ? -errno : 0;
	::close(fd);
	return ret;
}

std::map<std::string, std::string> parse_kv(const std::string &text)
{
	std::map<std::string, std::string> kv;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		// The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines without
		// one are dropped, and a repeated key keeps its last value.
		auto eq = line.find('=');
		if (eq != std::string::npos)
			kv[line.substr(0, eq)] = line.substr(eq + 1);
	}
	return kv;
}

/* ---- board ---- */

board::board(int index) : index_(index)
{
	std::string dev = KELO_SIMHOST_DEVICE + std::to_string(index);
	// A failed open is recorded but does not stop the test: fd_ stays negative, and later commands
	// on this board return -EBADF.
	fd_ = ::open(dev.c_str(), O_RDWR);
	if (fd_ < 0)
		ADD_FAILURE() << "cannot open " << dev << ": " << std::strerror(errno);
}

board::~board()
{
	if (fd_ >= 0)
		::close(fd_);
}

long board::ioctl(unsigned int cmd, unsigned long arg)
{
	long ret = ::ioctl(fd_, cmd, arg);
	return ret < 0 ? -errno : ret;
}

std::string board::path(const std::string &file) const
{
	return std::string(KELO_SIMHOST_DEBUGFS) + "/board" + std::to_string(index_) +
	       "/" + file;
}

std::map<std::string, std::string> board::record()
{
	return parse_kv(read_file(path("record")));
}

// The file is read afresh on each call, so two calls may see different states. A missing key also
// fails the test, because -1 alone could pass for a recorded value.
long long board::rec(const std::string &key)
{
	auto kv = record();
	auto it = kv.find(key);
	if (it == kv.end()) {
		ADD_FAILURE() << "record has no " << key;
		return -1;
	}
	return std::strtoll(it->second.c_str(), nullptr, 0);
}

std::map<std::string, std::string> board::mcu()
{
	return parse_kv(read_file(path("mcu")));
}

std::vector<pin_event> board::pins()
{
	std::vector<pin_event> out;
	std::istringstream in(read_file(path("pins")));
	pin_event e;
	// Reading stops at the first line that is not four numbers; what was parsed before it is still
	// returned.
	while (in >> e.seq >> e.time_us >> e.line >> e.level)
		out.push_back(e);
	return out;
}

std::vector<pin_event> board::pins_since(std::uint64_t seq)
{
	std::vector<pin_event> out;
	for (const pin_event &e : pins())
		if (e.seq >= seq)
			out.push_back(e);
	return out;
}

std::vector<pin_event> board::line_since(int line, std::uint64_t seq)
{
	std::vector<pin_event> out;
	for (const pin_event &e : pins_since(seq))
		if (e.line == line)
			out.push_back(e);
	return out;
}

// The number the next event will get: with a last event of 41 this is 42, and pins_since(42) then
// returns only what came later. Take it before the action under test.
std::uint64_t board::pin_seq()
{
	auto all = pins();
	return all.empty() ? 0 : all.back().seq + 1;
}

namespace {

std::vector<std::uint8_t> parse_hex(const std::string &hex)
{
	std::vector<std::uint8_t> out;
	// A lone "-" stands for no bytes. Otherwise two digits make a byte, so "0a62" gives 0x0a,
	// 0x62, and an odd last digit is ignored.
	if (hex == "-")
		return out;
	for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
		out.push_back(std::uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
	return out;
}

} // namespace

std::vector<xfer> board::xfers()
{
	std::vector<xfer> out;
	std::istringstream in(read_file(path("xfers")));
	std::string line;
	while (std::getline(in, line)) {
		std::istringstream words(line);
		std::string w;
		// One line is one transfer. A fresh record per line keeps fields missing from this line at
		// zero, and each "m" word appends a message, so msgs has the order of the line. Unknown
		// keys are skipped.
		xfer x{};
		while (words >> w) {
			auto eq = w.find('=');
			std::string key = w.substr(0, eq), val = w.substr(eq + 1);
			if (key == "t")
				x.time_us = std::stoull(val);
			else if (key == "cf")
				x.client_flags = unsigned(std::stoul(val, nullptr, 0));
			else if (key == "period")
				x.period = std::uint32_t(std::stoul(val, nullptr, 0));
			else if (key == "num")
				x.num = std::stoi(val);
			else if (key == "result")
				x.result = std::stoi(val);
			else if (key == "m") {
				xfer_msg m{};
				// 63 digits and the terminator fit, so at most 31 whole bytes of a message are
				// kept. Starting out empty leaves the data empty when the fifth field is absent.
				char hex[64] = "";
				std::sscanf(val.c_str(), "%x,%u,%u,%u,%63s", &m.addr, &m.flags,
					    &m.len, &m.delivered, hex);
				m.data = parse_hex(hex);
				x.msgs.push_back(m);
			}
		}
		out.push_back(x);
	}
	return out;
}

void board::clear_xfers()
{
	EXPECT_EQ(write_file(path("xfers"), "0"), 0);
}

std::uint32_t board::levels()
{
	return std::uint32_t(std::stoul(read_file(path("levels")), nullptr, 16));
}

void board::set_levels(std::uint32_t levels)
{
	// Written in decimal, although levels() parses the same file as hexadecimal.
	EXPECT_EQ(write_file(path("levels"), std::to_string(levels)), 0);
}

std::uint32_t board::reg(std::uint16_t r)
{
	std::istringstream in(read_file(path("regs")));
	std::string reg, value;
	while (in >> reg >> value)
		if (std::stoul(reg, nullptr, 16) == r)
			return std::uint32_t(std::stoul(value, nullptr, 16));
	// A register the file does not list reads as 0, the same as one listed with value 0.
	return 0;
}

void board::set_reg(std::uint16_t r, std::uint32_t v)
{
	char line[64];
	std::snprintf(line, sizeof(line), "0x%x 0x%x", r, v);
	EXPECT_EQ(write_file(path("regs"), line), 0);
}

void board::add_fault(const std::string &fault)
{
	EXPECT_EQ(write_file(path("faults"), fault), 0) << fault;
}

void board::clear_faults()
{
	EXPECT_EQ(write_file(path("faults"), "clear"), 0);
}

bool board::bound()
{
	return std::stoi(read_file(path("bound"))) == 1;
}

void board::bind()
{
	EXPECT_EQ(write_file(path("bound"), "1"), 0);
}

void board::unbind()
{
	EXPECT_EQ(write_file(path("bound"), "0"), 0);
}

void board::set_has_bus(bool on)
{
	EXPECT_EQ(write_file(path("has_bus"), on ? "1" : "0"), 0);
}

void board::set_forward_unbound(bool on)
{
	EXPECT_EQ(write_file(path("forward_unbound"), on ? "1" : "0"), 0);
}

void board::zero_record()
{
	EXPECT_EQ(write_file(path("zero_record"), "1"), 0);
}

void board::set_setpin_delay_ms(unsigned int ms)
{
	EXPECT_EQ(write_file(path("setpin_delay_ms"), std::to_string(ms)), 0);
}

void board::set_xfer_delay_us(unsigned int us)
{
	EXPECT_EQ(write_file(path("xfer_delay_us"), std::to_string(us)), 0);
}

void board::set_ioctl_unserialised(bool on)
{
	EXPECT_EQ(write_file(path("ioctl_unserialised"), on ? "1" : "0"), 0);
}

void board::set_lock_cycle(bool on)
{
	EXPECT_EQ(write_file(path("lock_cycle"), on ? "1" : "0"), 0);
}

int board::i2c_bus()
{
	return int(rec("i2c_adapter"));
}

std::string board::gpio_label()
{
	// A record without the key gives an empty label and no test failure, unlike rec().
	return record()["gpio_label"];
}

long board::wdt(std::uint32_t mode)
{
	return ioctl(KELO_WDT, &mode);
}

long board::pin_get(std::uint32_t num, std::uint32_t *value)
{
	// The filler value makes it visible when a command left the value field alone. It is copied
	// out even when the ioctl fails, so a caller can check for that.
	kelo_gpio_s rec = { KELO_GPIO_GET, num, 0xdeadbeef };
	long ret = ioctl(KELO_GPIO, &rec);
	if (value)
		*value = rec.value;
	return ret;
}

long board::pin_set(std::uint32_t num, std::uint32_t value)
{
	kelo_gpio_s rec = { KELO_GPIO_SET, num, value };
	return ioctl(KELO_GPIO, &rec);
}

void board::reset()
{
	// Delays, host quirks and faults go first, so that the binding and the watchdog command below
	// run on an ordinary host. The bus has to be back before bind() for the new binding to find
	// it.
	set_setpin_delay_ms(0);
	set_xfer_delay_us(0);
	set_ioctl_unserialised(false);
	set_lock_cycle(false);
	set_forward_unbound(false);
	clear_faults();
	set_has_bus(true);
	// A board can be bound and still lack its bus record, from a bind while has_bus was off. Such
	// a board is unbound first and then bound again; an unbound one is only bound.
	if (!bound() || rec("bus_record") != 1) {
		if (bound())
			unbind();
		bind();
	}
	EXPECT_EQ(wdt(KELO_WDT_NOKICK), 0);
	// Last, so that transfers caused by the steps above are not in the log a test starts with. The
	// pin log is not cleared; tests count from pin_seq() instead.
	clear_xfers();
}

/* ---- kernel log ---- */

namespace {

// The kernel writes unprintable bytes in /dev/kmsg as \xNN: the four characters \x0a become one
// newline here. The index moves by 3, and the loop's own step makes it 4.
std::string unescape(const std::string &s)
{
	std::string out;
	for (std::size_t i = 0; i < s.size(); i++) {
		if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
			out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
			i += 3;
		} else {
			out += s[i];
		}
	}
	return out;
}

/* "pri,seq,usec,flags[,...];text\n[ KEY=value\n]..." */
bool parse_record(const std::string &raw, kmsg_record *rec)
{
	auto semi = raw.find(';');
	if (semi == std::string::npos)
		return false;
	int pri = std::atoi(raw.c_str());
	// Newlines inside the message arrive escaped, so the first real one ends the text, and the
	// KEY=value lines after it are left out.
	auto nl = raw.find('\n', semi);
	// The low three bits are the level and the rest the facility: 6 is level 6 of facility 0, the
	// kernel, while 12 is level 4 of facility 1, user space.
	rec->level = pri & 7;
	rec->facility = pri >> 3;
	rec->text = unescape(raw.substr(semi + 1, nl == std::string::npos ? std::string::npos
									     : nl - semi - 1));
	return true;
}

} // namespace

kmsg::kmsg()
{
	// Non-blocking, so that take() gets EAGAIN at the end of the log and can keep to its deadline.
	fd_ = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK);
	if (fd_ < 0) {
		ADD_FAILURE() << "cannot open /dev/kmsg: " << std::strerror(errno);
		return;
	}
	/*
	 * A record that ended without a newline is not readable yet, and the
	 * end of the log is before it: a first mark closes it, and what came
	 * before the mark is not this reader's.
	 */
	::lseek(fd_, 0, SEEK_END);
	take();
}

kmsg::~kmsg()
{
	if (fd_ >= 0)
		::close(fd_);
}

std::vector<kmsg_record> kmsg::take()
{
	// The counter is shared by all readers in the process, and the pid tells processes apart, so a
	// reader cannot stop at another one's mark.
	static int marks;
	std::string mark = "kelo-guest-mark " + std::to_string(::getpid()) + " " +
			   std::to_string(++marks);
	EXPECT_EQ(write_file("/dev/kmsg", mark + "\n"), 0);

	std::vector<kmsg_record> out;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	char buf[8192];
	while (std::chrono::steady_clock::now() < deadline) {
		ssize_t n = ::read(fd_, buf, sizeof(buf) - 1);
		if (n < 0 && errno == EAGAIN) {
			sleep_ms(2);
			continue;
		}
		// After EPIPE the kernel has moved the reader to the oldest record still held, so reading
		// can go on, but the result has a gap and the test fails.
		if (n < 0 && errno == EPIPE) {
			ADD_FAILURE() << "kernel log records were overwritten before being read";
			continue;
		}
		if (n < 0) {
			ADD_FAILURE() << "reading /dev/kmsg: " << std::strerror(errno);
			return out;
		}
		kmsg_record rec;
		if (!parse_record(std::string(buf, std::size_t(n)), &rec))
			continue;
		if (rec.text == mark)
			return out;
		// Text written to /dev/kmsg from user space never gets facility 0, so other readers' marks
		// and programs' messages are dropped here.
		if (rec.facility == 0)
			out.push_back(rec);
	}
	ADD_FAILURE() << "the mark never came back from /dev/kmsg";
	return out;
}

std::vector<std::string> kmsg::take_texts()
{
	std::vector<std::string> out;
	for (const kmsg_record &r : take())
		out.push_back(r.text);
	return out;
}

std::string escape(const std::string &text)
{
	std::string out = "\"";
	for (char c : text) {
		if (c == '\n')
			out += "\\n";
		else
			out += c;
	}
	return out + "\"";
}

std::string show(const std::vector<std::string> &texts)
{
	std::string out = "[";
	for (std::size_t i = 0; i < texts.size(); i++)
		out += (i ? ", " : "") + escape(texts[i]);
	return out + "]";
}

::testing::AssertionResult same_lines(const std::vector<std::string> &actual,
				      const std::vector<std::string> &expected)
{
	// The common part is compared first, so a differing line is named before a differing count.
	// With 3 actual and 5 expected lines that agree so far, n is 3 and expected[3] is the first
	// missing.
	std::size_t n = std::min(actual.size(), expected.size());
	for (std::size_t i = 0; i < n; i++)
		if (actual[i] != expected[i])
			return ::testing::AssertionFailure()
			       << "line " << i << " is " << escape(actual[i]) << ", expected "
			       << escape(expected[i]);
	if (actual.size() != expected.size())
		return ::testing::AssertionFailure()
		       << actual.size() << " lines, expected " << expected.size() << "; "
		       << (actual.size() > n ? "first extra: " + escape(actual[n])
					     : "first missing: " + escape(expected[n]));
	return ::testing::AssertionSuccess();
}

/* ---- gpiolib ---- */

bool gpiolib_keeps_removed_lines_module()
{
	struct utsname u;
	unsigned major = 0, minor = 0;
	if (::uname(&u) != 0 || std::sscanf(u.release, "%u.%u", &major, &minor) != 2) {
		ADD_FAILURE() << "the kernel's release unknown";
		return false;
	}
	// Compared as numbers, since 6.1 and 6.12 share a prefix as text: 6.1 gives true, 6.12 false.
	return major < 6 || (major == 6 && minor < 12);
}

/* ---- other programs ---- */

program_result run(const std::vector<std::string> &argv)
{
	return run_program(argv, "", true);
}

/* ---- modules ---- */

int load_module(const std::string &path, const std::string &params)
{
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	long ret = ::syscall(SYS_finit_module, fd, params.c_str(), 0);
	int err = ret ? -errno : 0;
	::close(fd);
	return err;
}

int unload_module(const std::string &name)
{
	// With O_NONBLOCK a module still in use fails at once instead of making the caller wait for
	// its references to go.
	return ::syscall(SYS_delete_module, name.c_str(), O_NONBLOCK) ? -errno : 0;
}

bool module_loaded(const std::string &name)
{
	std::istringstream in(read_file("/proc/modules"));
	std::string line;
	// The space after the name is part of the comparison, so that a name does not match a longer
	// one that begins with it.
	while (std::getline(in, line))
		if (line.compare(0, name.size() + 1, name + " ") == 0)
			return true;
	return false;
}

void sleep_ms(unsigned int ms)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t now_us()
{
	// The steady clock is monotonic. judged_reset() in faces.h subtracts pin event times from this
	// value, so a wall clock, which can be set, would not do.
	return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
				     std::chrono::steady_clock::now().time_since_epoch())
				     .count());
}

/* ---- processes ---- */

pid_t spawn_command(int index, const std::function<long(board &)> &fn)
{
	pid_t pid = fork();
	if (pid == 0) {
		// The child opens the board itself, so its file is not the one the parent holds. _exit
		// then skips the exit handlers and stdio buffers inherited from the test program.
		board own(index);
		// A result of -16 becomes exit status 16. Only the low byte survives, so a positive result
		// of 1 would show as 255.
		_exit(int(-fn(own)) & 0xff);
	}
	EXPECT_GT(pid, 0) << std::strerror(errno);
	return pid;
}

void grant_group(int index)
{
	std::string node = KELO_SIMHOST_DEVICE + std::to_string(index);
	EXPECT_EQ(::chown(node.c_str(), 0, member_gid), 0) << node << ": " << std::strerror(errno);
	EXPECT_EQ(::chmod(node.c_str(), 0660), 0) << node << ": " << std::strerror(errno);
}

void ungrant_group(int index)
{
	std::string node = KELO_SIMHOST_DEVICE + std::to_string(index);
	EXPECT_EQ(::chown(node.c_str(), 0, 0), 0) << node;
	EXPECT_EQ(::chmod(node.c_str(), 0600), 0) << node;
}

bool become_member()
{
	gid_t group = member_gid;
	// The order matters: setuid comes last because it gives up the privilege the group calls need.
	// The device group is only a supplementary one. There is no way back, so call this in a child
	// process.
	return ::setgroups(1, &group) == 0 && ::setgid(member_uid) == 0 && ::setuid(member_uid) == 0 &&
	       ::geteuid() == member_uid;
}

int exit_status(pid_t pid)
{
	int status = 0;
	// A failed fork's -1 must not reach waitpid, where it would mean any child. A child killed by
	// signal 9 gives 137.
	if (pid <= 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

char task_state(pid_t tid)
{
	// Opened directly, not through read_file(), because a task that is already gone is an expected
	// answer here and not a test failure.
	std::ifstream in("/proc/" + std::to_string(tid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	// The command name is in parentheses and may itself hold spaces or ')', so the last one is
	// taken: in "42 (a) b) S 1" the state is two characters after it.
	std::size_t paren = stat.rfind(')');
	return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

} // namespace guest
