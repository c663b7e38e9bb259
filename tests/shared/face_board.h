// SPDX-License-Identifier: GPL-2.0
/*
 * face_board.h - a bound board's two faces, its gpio_chip and its watchdog
 * device, as their users reach them, for the behaviour cases both test
 * worlds share (face_cases.h). The unit world drives the library's
 * callbacks as gpiolib and the watchdog core would (tests/unit/
 * sim_face_board.h), the guest world the GPIO character device and
 * /dev/watchdogN (tests/guest/guest_face_board.h). What only one world can
 * see is optional and returns false elsewhere.
 */
#ifndef KELO_FACE_BOARD_H
#define KELO_FACE_BOARD_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kelo_ap.h"

class face_board {
public:
	virtual ~face_board() = default;

	/* ---- the gpio_chip, as a process requests its lines ---- */
	enum class line_as { as_is, input, output };
	/* A request of one line, an output driven to level: a handle, or negative errno. */
	virtual int request_line(unsigned pin, line_as as, int level = 0) = 0;
	/* The requested line's level, 0 or 1, or negative errno. */
	virtual int read_line(int handle) = 0;
	/* 0 or negative errno. */
	virtual int drive_line(int handle, int level) = 0;
	/* A requested line made input or output (driven to level): 0 or negative errno. */
	virtual int set_direction(int handle, line_as as, int level = 0) = 0;
	virtual void release_line(int handle) = 0;
	/* The line's name as the chip reports it; "" where it reports none. */
	virtual std::string line_name(unsigned pin) = 0;
	/* dir_in or dir_out as the chip reports it, or negative errno. */
	static constexpr int dir_out = 0, dir_in = 1;	/* gpiolib's GPIO_LINE_DIRECTION_* */
	virtual int line_direction(unsigned pin) = 0;

	/* ---- the watchdog device, as its users open and feed it ---- */
	/* The open starts the device: 0 or negative errno. */
	virtual int wdt_open() = 0;
	/* WDIOC_KEEPALIVE on the open file: 0 or negative errno. */
	virtual int wdt_keepalive() = 0;
	/* A write to the open file (a keep-alive; "V" arms the magic close): 0 or negative errno. */
	virtual int wdt_write(const char *data) = 0;
	/* WDIOS_DISABLECARD and WDIOS_ENABLECARD: 0 or negative errno. */
	virtual int wdt_stop() = 0;
	virtual int wdt_start() = 0;
	/* The close: the device stops if "V" came last, else keeps running. */
	virtual void wdt_close() = 0;
	/* WDIOC_SETTIMEOUT's result in *ret; false where the world has no timeout. */
	virtual bool wdt_set_timeout(int, long *) { return false; }

	/* ---- the board's own commands, as a privileged process issues them ---- */
	virtual long gpio(kelo_gpio_s *rec) = 0;
	virtual long wdt_mode(kelo_u32 mode) = 0;

	/* ---- the board ---- */
	virtual kelo_u32 levels() = 0;
	virtual void set_levels(kelo_u32 levels) = 0;
	/* Every transfer to the board controller (0x78) returns result; clear_faults ends it. */
	virtual void fail_controller(int result) = 0;
	virtual void clear_faults() = 0;
	virtual void unbind() = 0;
	virtual void bind() = 0;
	/* Time passes: ticks run, the log's rate limit moves on. */
	virtual void let_time_pass(unsigned ms) = 0;

	/* ---- what the world observes, each since its last take ---- */
	/* The bytes of each write to the board controller (0x78). */
	virtual std::vector<std::vector<kelo_u8>> take_controller_writes() = 0;
	/* Every bus transfer of the library. */
	virtual std::size_t take_transfers() = 0;
	/* The levels line 7 (the kick line) was driven to. */
	virtual std::vector<int> take_kicks() = 0;
	/* Every set-pin call, as (line, level). */
	virtual std::vector<std::pair<int, int>> take_pin_drives() = 0;
	/* Kernel log records: the level, and the text without its final newline. */
	struct log_record {
		int level;
		std::string text;
	};
	virtual std::vector<log_record> take_log() = 0;
	/* The board record's kicking word (1: kicking) and the controller's watchdog. */
	virtual kelo_u32 wdt_flag() = 0;
	virtual bool controller_wdt_on() = 0;
	/* Whether the board's gpio_chip and watchdog device are registered now. */
	virtual bool faces_present() = 0;

	/* The lines the library read; false where the world cannot tell. */
	virtual bool take_pin_reads(std::vector<int> *) { return false; }
	/* Whether the watchdog core counts the device as running; false where it cannot tell. */
	virtual bool wdt_active(bool *) { return false; }
};

#endif /* KELO_FACE_BOARD_H */
