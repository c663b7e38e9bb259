// SPDX-License-Identifier: GPL-2.0
/*
 * guest_env.h - what the guest tests see of the running system: a board's
 * character device and debugfs files (kelo_simhost), the kernel log as
 * /dev/kmsg records, other programs, and the kernel's module calls.
 */
#ifndef GUEST_ENV_H
#define GUEST_ENV_H

#include <cstdint>
#include <functional>
#include <map>
#include <sys/types.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelo_ap.h"
#include "pin_oracle.h"
#include "run_program.h"

namespace guest {

/* The logical pin table as the board is wired: bridge line, read, drive. */
inline constexpr const pin_oracle (&pio_table)[KELO_PIO_COUNT] = pin_oracle_table;

/* ---- files ---- */
std::string read_file(const std::string &path);
/* Returns 0 or -errno. */
int write_file(const std::string &path, const std::string &data);
std::map<std::string, std::string> parse_kv(const std::string &text);

/* ---- a board of kelo_simhost ---- */
struct pin_event {
	std::uint64_t seq;
	std::uint64_t time_us;
	int line;
	int level;
};

struct xfer_msg {
	unsigned addr;
	unsigned flags;
	unsigned len;
	unsigned delivered;
	std::vector<std::uint8_t> data;	/* written bytes, or bytes delivered */
};

struct xfer {
	std::uint64_t time_us;
	unsigned client_flags;
	std::uint32_t period;
	int num;
	int result;
	std::vector<xfer_msg> msgs;
};

class board {
public:
	explicit board(int index);
	~board();
	board(const board &) = delete;
	board &operator=(const board &) = delete;

	int index() const { return index_; }
	/* The ioctl's result, or -errno. */
	long ioctl(unsigned int cmd, unsigned long arg);
	template <typename T>
	long ioctl(unsigned int cmd, T *arg)
	{
		return ioctl(cmd, reinterpret_cast<unsigned long>(arg));
	}

	std::string path(const std::string &file) const;
	std::map<std::string, std::string> record();
	/* One number of the record file (decimal or 0x hex). */
	long long rec(const std::string &key);
	std::map<std::string, std::string> mcu();

	std::vector<pin_event> pins();
	/* Set-pin calls from seq on (seq: the count of calls before them). */
	std::vector<pin_event> pins_since(std::uint64_t seq);
	std::vector<pin_event> line_since(int line, std::uint64_t seq);
	std::uint64_t pin_seq();

	std::vector<xfer> xfers();
	void clear_xfers();

	std::uint32_t levels();
	void set_levels(std::uint32_t levels);
	std::uint32_t reg(std::uint16_t r);
	void set_reg(std::uint16_t r, std::uint32_t v);
	void add_fault(const std::string &fault);
	void clear_faults();

	bool bound();
	void bind();
	void unbind();
	void set_has_bus(bool on);
	void set_setpin_delay_ms(unsigned int ms);
	/* A sleep after each of the library's transfers: a slow bus. */
	void set_xfer_delay_us(unsigned int us);
	/* As a host whose ioctl is not serialised against its unbind. */
	void set_ioctl_unserialised(bool on);
	/* The host's lock order that lockdep must report (kelo_simhost_ioctl.h). */
	void set_lock_cycle(bool on);
	/* As a misbehaving host: commands reach the library while unbound. */
	void set_forward_unbound(bool on);
	/* Zero-fills the records of an unbound board: never bound, to the library. */
	void zero_record();

	int i2c_bus();
	std::string gpio_label();

	/* The library's command shorthands. */
	long wdt(std::uint32_t mode);
	long pin_get(std::uint32_t num, std::uint32_t *value);
	long pin_set(std::uint32_t num, std::uint32_t value);

	/* Back to what a test may assume: bound with a bus, no faults, kicking off. */
	void reset();

private:
	int index_;
	int fd_;
};

/* ---- the kernel log ---- */
struct kmsg_record {
	int level;
	int facility;
	std::string text;	/* unescaped: a leading "\n" is a real newline */
};

/*
 * Reads the kernel log from where it ends at construction. take() writes a
 * mark of its own, which also closes a record that ended without a newline,
 * and returns the kernel's records since construction or the last take(),
 * up to the mark.
 */
class kmsg {
public:
	kmsg();
	~kmsg();
	kmsg(const kmsg &) = delete;
	kmsg &operator=(const kmsg &) = delete;

	std::vector<kmsg_record> take();
	std::vector<std::string> take_texts();

private:
	int fd_;
};

std::string show(const std::vector<std::string> &texts);
/* Same lines in the same order; otherwise names the first that differs. */
::testing::AssertionResult same_lines(const std::vector<std::string> &actual,
				      const std::vector<std::string> &expected);
std::string escape(const std::string &text);

/* ---- gpiolib ---- */
/* 6.1's gpiolib's record of a chip removed while some of its lines were requested. */
inline constexpr const char *chip_removed_with_lines_held = "REMOVING GPIOCHIP WITH GPIOS STILL REQUESTED";
/*
 * Whether each line still requested when its chip was removed keeps the
 * chip owner's module referenced for good: 6.1's gpiolib skips module_put
 * in gpiod_free once the chip is gone, 6.12's puts it back. Told by the
 * running kernel's version (the tests know these two).
 */
bool gpiolib_keeps_removed_lines_module();

/* ---- other programs ---- */
/* The program's stdout and stderr together in out, in the order written. */
program_result run(const std::vector<std::string> &argv);

/* ---- modules ---- */
/* Return 0 or -errno. */
int load_module(const std::string &path, const std::string &params);
int unload_module(const std::string &name);
bool module_loaded(const std::string &name);

void sleep_ms(unsigned int ms);
std::uint64_t now_us();

/* ---- processes ---- */
/*
 * Runs fn on its own handle of board 'index' in a child process, which
 * exits with -fn()'s result: 0 for success, else the errno.
 */
pid_t spawn_command(int index, const std::function<long(board &)> &fn);
/*
 * A member of the device group without privilege: the board's node gets
 * the group and mode 0660 of the packages' udev rule (grant_group, as root;
 * ungrant_group puts back devtmpfs's root:root 0600), and become_member
 * drops the calling process to nobody in that group only.
 */
inline constexpr unsigned member_uid = 65534;
inline constexpr unsigned member_gid = 990;	/* "kelo"; the initramfs has no group file */
void grant_group(int index);
void ungrant_group(int index);
bool become_member();
/* The child's exit status, 128 + N when signal N ended it; -1 on error. */
int exit_status(pid_t pid);
/* The scheduler's state letter of a task ('R', 'S', 'D', ...); '?' once gone. */
char task_state(pid_t tid);

} // namespace guest

#endif /* GUEST_ENV_H */
