/* SPDX-License-Identifier: GPL-2.0 */
/*
 * board_model.h - a simulated kelo-z7-r10 board: the bridge's 32 GPIO lines
 * and the devices on its I2C bus, with fault injection and a record of
 * every transfer.
 *
 * Freestanding C++ (no includes beyond our own headers, no allocation), so
 * the same model runs in user space and inside a kernel module. It is not
 * thread-safe: the host serialises calls into one board.
 */
#ifndef BOARD_MODEL_H
#define BOARD_MODEL_H

#include "kelo_ap.h"
#include "kelo_i2c_msg.h"

namespace board {

typedef kelo_u8 u8;
typedef kelo_u16 u16;
typedef kelo_u32 u32;
typedef unsigned long long u64;

inline constexpr int gpio_lines = 32;
inline constexpr int pin_history_len = 4096;	/* set-pin calls kept, newest last */
inline constexpr int xfer_log_len = 1024;	/* transfer calls kept, newest last */
inline constexpr int xfer_log_msgs = 4;	/* messages kept per call */
inline constexpr int xfer_log_bytes = 8;	/* bytes kept per message */
inline constexpr int max_devices = 8;
inline constexpr int max_faults = 8;
inline constexpr int regblock_size = 16;	/* registers the block remembers */

inline constexpr u16 mcu_addr7 = 0x78;		/* board controller, 0xF0 in 8-bit form */
inline constexpr u64 mcu_reply_delay_us = 20000;	/* request to reply */

inline constexpr int err_nxio = -6;		/* no device acknowledged */
inline constexpr int err_io = -5;		/* strict: a result fault that cannot be told as it is */
inline constexpr int err_proto = -71;		/* strict: a read that was not filled whole */
inline constexpr int max_errno = 4095;		/* results from -max_errno to -1 are errors */

/* One set-pin call. */
struct pin_event {
	u64 time_us;
	int line;
	int level;
};

/* One message of a transfer call: bytes written, or bytes delivered to a read. */
struct xfer_msg {
	u16 addr;
	u16 flags;
	u16 len;
	u16 delivered;	/* reads: bytes the device put in the buffer */
	u8 data[xfer_log_bytes];
};

/* One transfer call, with the bus record's words at the time. */
struct xfer_record {
	u64 time_us;
	u16 client_flags;
	u32 period;
	int num;
	int result;
	xfer_msg msgs[xfer_log_msgs];
};

/*
 * What the host knows of the bus at a transfer. strict: the caller holds
 * the model to the kernel I2C core's contract, as any i2c-dev user may: a
 * result is a negative errno in [-4095, -1] or a count of messages done,
 * and a success leaves no byte of a read unfilled. Faults that would break
 * that (a short reply, a result fault that claims messages done without
 * moving a byte, or a value outside the range) fail the transfer instead.
 * The library's own transfers are not strict: it is tested against a
 * board that does misbehave so.
 */
struct xfer_context {
	u64 now_us;
	u16 client_flags;
	u32 period;
	bool strict;
};

enum fault_kind : int {	/* fixed: a host may hand in any number */
	fault_none,
	fault_no_answer,	/* the address never acknowledges */
	fault_short_reply,	/* reads deliver at most 'param' bytes */
	fault_result,		/* the whole transfer returns 'param', nothing moves */
	fault_late_reply,	/* the controller answers 'param' us after a request */
	fault_kinds_end,	/* one past the last kind */
};

/* What a fault kind is called, what its parameter means and may be. */
struct fault_kind_row {
	fault_kind kind;
	const char *name;	/* lower case with underscores */
	const char *alias;	/* a shorter spelling also accepted, or nullptr */
	const char *param;	/* the parameter's name; nullptr: it takes none */
	int param_min;		/* the parameter's bounds, inclusive (0, 0 for none) */
	int param_max;
	int param_sample;	/* one that shows the fault, for fuzzers and examples */
	const char *help;	/* what the fault does to the bus */
};

inline constexpr int param_any_min = -2147483647 - 1;
inline constexpr int param_any_max = 2147483647;
inline constexpr int late_reply_max_us = 10000000;	/* 10 s: an unbind waits for the reply */
inline constexpr int fault_skip_max = 1000000;	/* transfers a fault may let pass first */

/*
 * The one list of fault kinds, read by both hosts and the simulator. The
 * aliases are the simulator's spellings of old.
 */
constexpr fault_kind_row fault_kinds[] = {
	{ fault_no_answer, "no_answer", "noanswer", nullptr, 0, 0, 0,
	  "the address never acknowledges" },
	{ fault_short_reply, "short_reply", "short", "bytes", 0, param_any_max, 1,
	  "reads from the address deliver at most that many bytes; the rest of the buffer stays as it was" },
	{ fault_result, "result", nullptr, "value", param_any_min, param_any_max, -5,
	  "a transfer starting at the address returns that value and moves nothing" },
	{ fault_late_reply, "late_reply", "late", "us", 0, late_reply_max_us, 30000,
	  "the controller answers that many microseconds after a request (any address)" },
};
constexpr int fault_kind_rows = int(sizeof(fault_kinds) / sizeof(fault_kinds[0]));

constexpr bool fault_name_eq(const char *a, const char *b)
{
	if (!a || !b)
		return false;
	while (*a && *a == *b) {
		a++;
		b++;
	}
	return *a == *b;
}

/* The row of a kind; nullptr for fault_none and anything out of range. */
constexpr const fault_kind_row *fault_kind_info(fault_kind kind)
{
	for (const fault_kind_row &r : fault_kinds)
		if (r.kind == kind)
			return &r;
	return nullptr;
}

/* The row whose name or alias is name; nullptr for an unknown name. */
constexpr const fault_kind_row *fault_kind_named(const char *name)
{
	for (const fault_kind_row &r : fault_kinds)
		if (fault_name_eq(r.name, name) || fault_name_eq(r.alias, name))
			return &r;
	return nullptr;
}

/* Every kind has exactly one row, in kind order; no spelling is used twice. */
constexpr bool fault_kinds_well_formed()
{
	if (fault_kind_rows != fault_kinds_end - 1)
		return false;
	for (int i = 0; i < fault_kind_rows; i++) {
		const fault_kind_row &r = fault_kinds[i];
		if (r.kind != fault_kind(i + 1) || !r.name || !r.help ||
		    r.param_min > r.param_max || r.param_sample < r.param_min ||
		    r.param_sample > r.param_max || (!r.param && (r.param_min || r.param_max)))
			return false;
		if (fault_kind_named(r.name) != &r ||
		    (r.alias && fault_kind_named(r.alias) != &r))
			return false;
	}
	return true;
}
static_assert(fault_kinds_well_formed(), "one row per fault kind, every spelling distinct");

/* A fault at one 7-bit address (any_addr: every address). */
struct fault {
	fault_kind kind;
	u16 addr;
	int param;
	int skip;	/* transfers at the address that pass before it strikes */
};
inline constexpr u16 any_addr = 0xFFFF;

/* A kind with a row, its parameter within the row's bounds, 0 to fault_skip_max skips. */
constexpr bool fault_valid(const fault &f)
{
	const fault_kind_row *r = fault_kind_info(f.kind);
	return r && f.param >= r->param_min && f.param <= r->param_max && f.skip >= 0 &&
	       f.skip <= fault_skip_max;
}

/*
 * A device on the bus. write and read return the bytes taken or delivered,
 * or err_nxio to leave the address unacknowledged.
 */
struct device_ops {
	int (*write)(void *state, const u8 *data, int len, u64 now_us);
	int (*read)(void *state, u8 *data, int len, u64 now_us);
};

struct device {
	u16 addr;
	const device_ops *ops;
	void *state;
};

/* Board controller: watchdog on/off frames, register requests and replies. */
struct mcu_model {
	u32 reg10;	/* board_id in byte 0 */
	u32 reg11;	/* version in byte 0, revision in byte 1 */
	u32 reg12;	/* card_id in byte 0 */
	bool wdt_on;
	int wdt_commands;	/* code 1 and code 2 frames received */
	bool request_pending;
	u8 request_reg;
	u64 request_us;
	u64 reply_delay_us;
	u64 normal_reply_delay_us;	/* without a late reply fault */
};

/* Register block: 16-bit register numbers, 32-bit little-endian values. */
struct regblock_model {
	u16 pointer;
	int count;
	u16 regs[regblock_size];
	u32 values[regblock_size];
};

struct config {
	u16 regblock_addr;	/* 7-bit; the bus record client's address */
	bool regblock_present;
	u32 reg114;
	u32 mcu_reg10;
	u32 mcu_reg11;
	u32 mcu_reg12;
	u64 mcu_reply_delay_us;	/* request to reply, without a late reply fault */
};

/* Defaults: register block at 0x44, controller version 1.5, board 7, card 3. */
inline constexpr config default_config = { 0x44, true, 0, 0x07, 0x0501, 0x03, mcu_reply_delay_us };

struct model {
	u32 levels;
	u64 pin_events;		/* set-pin calls since init; the last ones are kept */
	pin_event pin_history[pin_history_len];

	mcu_model mcu;
	regblock_model regblock;
	int device_count;
	device devices[max_devices];
	int fault_count;
	fault faults[max_faults];

	u64 xfers;		/* transfer calls since init; the last ones are kept */
	xfer_record xfer_log[xfer_log_len];
};

void init(model *b, const config &cfg);

/* GPIO bank. */
void set_pin(model *b, int line, int level, u64 now_us);
u32 get_pins(const model *b);
/* The i-th of the kept set-pin calls, oldest first. */
const pin_event *pin_event_at(const model *b, u64 i);
u64 pin_events_kept(const model *b);

/* I2C bus. Returns num on success, else a negative errno. */
int transfer(model *b, struct i2c_msg *msgs, int num, const xfer_context &ctx);
const xfer_record *xfer_at(const model *b, u64 i);
u64 xfers_kept(const model *b);
void clear_xfer_log(model *b);

/*
 * Faults; false when full or for a fault that is not fault_valid. A late
 * reply is the controller's, whatever its address and skip.
 */
bool add_fault(model *b, const fault &f);
void clear_faults(model *b);
/* Faults active at once: the list's, and a late reply. */
inline constexpr int max_active_faults = max_faults + 1;
/* The active faults, a late reply last, into out; returns how many. */
int active_faults(const model *b, fault out[max_active_faults]);

/* The controller starts again, as after its watchdog expired: watchdog off. */
void reset_controller(model *b);

/* Register block contents (0 for a register never written). */
u32 reg_read(const model *b, u16 reg);
void reg_write(model *b, u16 reg, u32 value);

} // namespace board

#endif /* BOARD_MODEL_H */
