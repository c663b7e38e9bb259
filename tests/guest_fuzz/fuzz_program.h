// SPDX-License-Identifier: GPL-2.0
/*
 * fuzz_program.h - the guided guest fuzz's inputs: a short program of
 * calls, each run by one of three threads on one of the two boards, and
 * its text form, one call a line:
 *
 *   THREAD OP BOARD [A0 [A1 [A2 [A3 [A4]]]]] [fail=N]
 *
 * "#" starts a comment, a line "---" ends a program (a corpus file may
 * hold several). fail=N makes the N-th allocation or user copy of the
 * call's thread inside the call fail (/proc/thread-self/fail-nth). On a
 * console line the calls of a program are joined by ";".
 */
#ifndef KELO_FUZZ_PROGRAM_H
#define KELO_FUZZ_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "lcg.h"

namespace fuzz {

constexpr int threads = 3;
constexpr int boards = 2;
constexpr int max_calls = 16;
constexpr int max_args = 5;

/*
 * What a call does (its arguments in the order A0...):
 *   ioctl       the private command: which (0-5 the catalogue's, 6-255 a
 *               near miss of one, else the number itself), argument shape
 *               (arg_shape), then the record's first three words
 *   bind, unbind, rebind    the host binds, unbinds, or both in a row
 *   knob        which (knob_kind), value
 *   fault       kind (the board model's fault table), address (0x78,
 *               0x44, 0x21), parameter, count
 *   clear       the board's faults cleared
 *   chip_open, chip_info, chip_close     the board's gpiochip
 *   line_info   offset; line_watch: offset (watch, then unwatch)
 *   line_req    offset, flags (line_flag bits), number of lines (1 or 2)
 *   line_get, line_set (values), line_release    on the request
 *   wdt_open, wdt_close (1: without the magic character, then opened
 *               again and closed with it, before anything else)
 *   wdt_write   what (0 "V", 1 "k", 2 "kV")
 *   wdt_ioctl   which (wdt_ioctl_kind), value
 *   sleep       milliseconds (up to 50)
 */
enum op_kind {
	op_ioctl, op_bind, op_unbind, op_rebind, op_knob, op_fault, op_clear,
	op_chip_open, op_chip_info, op_line_info, op_line_watch, op_line_req, op_line_get,
	op_line_set, op_line_release, op_chip_close,
	op_wdt_open, op_wdt_write, op_wdt_ioctl, op_wdt_close, op_sleep,
	op_kinds
};
extern const char *const op_names[op_kinds];

enum arg_shape { arg_valid, arg_null, arg_unmapped, arg_read_only, arg_straddle,
		 arg_kernel_text, arg_kernel_direct, arg_low, arg_shapes };
enum knob_kind { knob_setpin_delay_ms, knob_xfer_delay_us, knob_ioctl_unserialised,
		 knob_forward_unbound, knob_has_bus, knob_kinds };
enum line_flag { line_output = 1, line_active_low = 2, line_pull_up = 4, line_pull_down = 8,
		 line_open_drain = 16, line_flags_all = 31 };
enum wdt_ioctl_kind { wdioc_keepalive, wdioc_gettimeout, wdioc_settimeout, wdioc_setoptions,
		      wdioc_getstatus, wdioc_getbootstatus, wdioc_getsupport, wdioc_gettimeleft,
		      wdioc_setpretimeout, wdioc_getpretimeout, wdioc_gettemp, wdioc_bad,
		      wdt_ioctl_kinds };

struct call {
	std::uint8_t thread = 0;
	std::uint8_t op = op_sleep;
	std::uint8_t board = 0;
	std::uint8_t fail = 0;	/* 0: nothing fails */
	std::uint32_t a[max_args] = {};
};

using program = std::vector<call>;

std::string to_text(const program &p, const char *sep = "\n");
/* Programs of a corpus file; err gets the first bad line (empty if none). */
std::vector<program> parse(const std::string &text, std::string *err);

call random_call(lcg &r);
program random_program(lcg &r);
/* One to three changes; other is a second corpus program to splice from. */
void mutate(lcg &r, program &p, const program &other);

} // namespace fuzz

#endif /* KELO_FUZZ_PROGRAM_H */
