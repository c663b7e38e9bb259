// SPDX-License-Identifier: GPL-2.0
/*
 * gb_common.h - helpers of the guest benchmark: the clock, medians, the
 * simulated host's devices, and the JSON the host side collects.
 */
#ifndef GB_COMMON_H
#define GB_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

namespace gb {

/* CLOCK_MONOTONIC in nanoseconds. */
std::uint64_t now_ns();

double median(std::vector<double> v);
double mean(const std::vector<double> &v);
double stdev(const std::vector<double> &v);

/* Prints "prog: what: why" (errno text) and exits 1. */
[[noreturn]] void die(const std::string &what);
[[noreturn]] void die_errno(const std::string &what);

/* /dev/kelo<N>, opened read-write. */
int open_board(int board);
/* The gpiochip with this label: its /dev path. */
std::string gpiochip_labelled(const std::string &label);
/* The simulated host's own gpiochip, kelo_simhost.<board>: its /dev path. */
std::string gpiochip_of(int board);
/* The label of the library's gpiochip and watchdog device for a board. */
std::string board_face_label(int board);
/* The library's watchdog device of a board: /dev/watchdogN. */
std::string watchdog_of(int board);
/* The i2c adapter named "kelo_simhost <board>": its number N (/dev/i2c-N). */
int i2c_adapter_of(int board);

/*
 * insmod /usr/bin/NAME.ko ARGS, where the guest holds it (the host side
 * adds the anchors' modules); false when it does not, dies when it fails.
 */
bool load_extra_module(const std::string &name, const std::string &args = "");
/* The watchdog device whose identity is this: /dev/watchdogN. */
std::string watchdog_identified(const std::string &identity);
/* A file kept open for repeated writes at offset 0 (debugfs, sysfs). */
int open_for_writes(const std::string &path);
/* One write of text, at offset 0 where the file seeks; dies when it fails. */
void write_at0(int fd, const std::string &text, const std::string &what);

/* Whole contents of a (debugfs) file; empty string when it cannot be read. */
std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &text);

/* A flat JSON object built field by field. */
class json_object {
public:
	json_object &num(const std::string &key, double v);
	json_object &str(const std::string &key, const std::string &v);
	json_object &raw(const std::string &key, const std::string &json);
	std::string text() const { return "{" + body_ + "}"; }

private:
	void key(const std::string &k);
	std::string body_;
};

/* One line the host side picks out of the console: KELO-BENCH-JSON {...}. */
void emit_json(const std::string &json);

} // namespace gb

#endif /* GB_COMMON_H */
