/* SPDX-License-Identifier: GPL-2.0 */
/*
 * simhost_model.h - the board model (host/board, freestanding C++) behind a
 * C face, for the kernel C of the simulated host module. No kernel header
 * and no locking: the caller holds its board's lock around every call.
 */
#ifndef SIMHOST_MODEL_H
#define SIMHOST_MODEL_H

#include "kelo_ap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct i2c_msg;
struct simhost_model;	/* a board::model, simhost_model_size() bytes */

typedef unsigned long long simhost_u64;

#define SIMHOST_XFER_MSGS	4	/* messages kept per transfer call */
#define SIMHOST_XFER_BYTES	8	/* bytes kept per message */
#define SIMHOST_PINS_KEPT	4096	/* set-pin calls kept */
#define SIMHOST_XFERS_KEPT	1024	/* transfer calls kept */
#define SIMHOST_REGS_KEPT	16	/* registers the register block remembers */
#define SIMHOST_FAULTS_KEPT	9	/* faults listed at once: 8 and a late reply */

/* One kept transfer call, with the bus record's words at the time. */
struct simhost_xfer {
	simhost_u64 time_us;
	kelo_u16 client_flags;
	kelo_u32 period;
	int num;
	int result;
	struct {
		kelo_u16 addr;
		kelo_u16 flags;
		kelo_u16 len;
		kelo_u16 delivered;	/* reads: bytes the device delivered */
		kelo_u8 data[SIMHOST_XFER_BYTES];
	} msgs[SIMHOST_XFER_MSGS];
};

struct simhost_pin_event {
	simhost_u64 seq;	/* set-pin calls before this one since init */
	simhost_u64 time_us;
	int line;
	int level;
};

struct simhost_mcu {
	kelo_u32 reg10;
	kelo_u32 reg11;
	kelo_u32 reg12;
	int wdt_on;
	int wdt_commands;
	int request_pending;
	kelo_u8 request_reg;
	simhost_u64 reply_delay_us;
};

unsigned long simhost_model_size(void);
/*
 * Fresh board: register block at regblock_addr7, controller identity given,
 * the controller's reply reply_delay_us after a request.
 */
void simhost_model_init(struct simhost_model *m, kelo_u16 regblock_addr7,
			kelo_u32 mcu_reg10, kelo_u32 mcu_reg11,
			kelo_u32 mcu_reg12, simhost_u64 reply_delay_us);

void simhost_model_set_pin(struct simhost_model *m, int line, int level,
			   simhost_u64 now_us);
kelo_u32 simhost_model_levels(const struct simhost_model *m);
void simhost_model_set_levels(struct simhost_model *m, kelo_u32 levels);
simhost_u64 simhost_model_pin_events_kept(const struct simhost_model *m);
void simhost_model_pin_event(const struct simhost_model *m, simhost_u64 i,
			     struct simhost_pin_event *out);
void simhost_model_clear_pins(struct simhost_model *m);

/*
 * Returns num on success, else a negative errno. strict: hold the board to
 * the I2C core's contract (board::xfer_context).
 */
int simhost_model_transfer(struct simhost_model *m, struct i2c_msg *msgs,
			   int num, simhost_u64 now_us, kelo_u16 client_flags,
			   kelo_u32 period, int strict);
simhost_u64 simhost_model_xfers_kept(const struct simhost_model *m);
void simhost_model_xfer(const struct simhost_model *m, simhost_u64 i,
			struct simhost_xfer *out);
void simhost_model_clear_xfers(struct simhost_model *m);

void simhost_model_mcu(const struct simhost_model *m, struct simhost_mcu *out);

/* Register block: the i-th remembered register; 0 when i is past the end. */
int simhost_model_reg_at(const struct simhost_model *m, int i, kelo_u16 *reg,
			 kelo_u32 *value);
void simhost_model_reg_write(struct simhost_model *m, kelo_u16 reg,
			     kelo_u32 value);

/*
 * Fault kinds are the board model's (board::fault_kinds): a kind by its
 * name or alias, -1 for an unknown name; the name of a kind, NULL for one
 * that has none.
 */
int simhost_fault_kind(const char *name);
const char *simhost_fault_name(int kind);
/* Whether the board model takes a fault of kind with param and skip. */
int simhost_fault_ok(int kind, int param, int skip);

struct simhost_fault {
	int kind;
	kelo_u16 addr7;	/* 0xffff: every address */
	int param;
	int skip;
};

/* Returns 0, or -1 when the fault table is full or the fault not valid. */
int simhost_model_add_fault(struct simhost_model *m, int kind, kelo_u16 addr7,
			    int param, int skip);
/* Clears the faults; the controller answers after its normal delay again. */
void simhost_model_clear_faults(struct simhost_model *m);
/* The board model's active faults, a late reply included; how many. */
int simhost_model_faults(const struct simhost_model *m,
			 struct simhost_fault out[SIMHOST_FAULTS_KEPT]);

#ifdef __cplusplus
}
#endif

#endif /* SIMHOST_MODEL_H */
