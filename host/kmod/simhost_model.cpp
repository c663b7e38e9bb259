// SPDX-License-Identifier: GPL-2.0
/*
 * simhost_model.cpp - the C face of the board model for the simulated host
 * module. See simhost_model.h.
 */
#include "simhost_model.h"

#include "board_model.h"
#include "kelo_simhost_ioctl.h"

// Gives C code a board::model to hold as an opaque block of memory. The caller asks
// simhost_model_size() how much storage to provide and runs simhost_model_init() on it before any
// other call that takes a model. Those calls cast the handle back to board::model, then forward to
// the board functions or copy fields out into plain C structs. The assertions tie the C header's
// sizes to the board model's, so the copy loops and the caller's arrays stay within bounds.
static_assert(SIMHOST_XFER_MSGS == board::xfer_log_msgs, "messages kept per call");
static_assert(SIMHOST_XFER_BYTES == board::xfer_log_bytes, "bytes kept per message");
static_assert(SIMHOST_PINS_KEPT == board::pin_history_len, "set-pin calls kept");
static_assert(SIMHOST_XFERS_KEPT == board::xfer_log_len, "transfer calls kept");
static_assert(SIMHOST_REGS_KEPT == board::regblock_size, "registers remembered");
static_assert(SIMHOST_FAULTS_KEPT == board::max_active_faults, "faults listed");
static_assert(KELO_SIMHOST_LATE_REPLY_MAX_US == unsigned(board::late_reply_max_us),
	      "the late reply's bound is the board model's");

namespace {

board::model *model_of(struct simhost_model *m)
{
	// The header only declares struct simhost_model, so the pointer is a mere handle: it must
	// point to storage of at least simhost_model_size() bytes, aligned for board::model.
	return reinterpret_cast<board::model *>(m);
}

const board::model *model_of(const struct simhost_model *m)
{
	return reinterpret_cast<const board::model *>(m);
}

} // namespace

extern "C" {

unsigned long simhost_model_size(void)
{
	return sizeof(board::model);
}

void simhost_model_init(struct simhost_model *m, kelo_u16 regblock_addr7,
			kelo_u32 mcu_reg10, kelo_u32 mcu_reg11,
			kelo_u32 mcu_reg12, simhost_u64 reply_delay_us)
{
	// Starting from the defaults keeps every setting that the C caller has no argument for.
	board::config cfg = board::default_config;
	cfg.regblock_addr = regblock_addr7;
	cfg.mcu_reg10 = mcu_reg10;
	cfg.mcu_reg11 = mcu_reg11;
	cfg.mcu_reg12 = mcu_reg12;
	cfg.mcu_reply_delay_us = reply_delay_us;
	board::init(model_of(m), cfg);
}

void simhost_model_set_pin(struct simhost_model *m, int line, int level,
			   simhost_u64 now_us)
{
	board::set_pin(model_of(m), line, level, now_us);
}

kelo_u32 simhost_model_levels(const struct simhost_model *m)
{
	return board::get_pins(model_of(m));
}

void simhost_model_set_levels(struct simhost_model *m, kelo_u32 levels)
{
	// Stores the word directly instead of going through board::set_pin(), so the change leaves no
	// entry in the pin history.
	model_of(m)->levels = levels;
}

simhost_u64 simhost_model_pin_events_kept(const struct simhost_model *m)
{
	return board::pin_events_kept(model_of(m));
}

void simhost_model_pin_event(const struct simhost_model *m, simhost_u64 i,
			     struct simhost_pin_event *out)
{
	const board::model *b = model_of(m);
	const board::pin_event *e = board::pin_event_at(b, i);
	// The kept calls are the newest ones, so the oldest of them has as many calls before it as
	// were dropped. With 5000 calls counted and 4096 kept, i = 0 gives seq 904. i must be below
	// simhost_model_pin_events_kept().
	out->seq = b->pin_events - board::pin_events_kept(b) + i;
	out->time_us = e->time_us;
	out->line = e->line;
	out->level = e->level;
}

void simhost_model_clear_pins(struct simhost_model *m)
{
	// The sequence numbers handed out by simhost_model_pin_event() derive from this total, so they
	// start from 0 again.
	model_of(m)->pin_events = 0;
}

int simhost_model_transfer(struct simhost_model *m, struct i2c_msg *msgs,
			   int num, simhost_u64 now_us, kelo_u16 client_flags,
			   kelo_u32 period, int strict)
{
	// Any nonzero strict counts as true.
	board::xfer_context ctx = { now_us, client_flags, period, strict != 0 };
	return board::transfer(model_of(m), msgs, num, ctx);
}

simhost_u64 simhost_model_xfers_kept(const struct simhost_model *m)
{
	return board::xfers_kept(model_of(m));
}

void simhost_model_xfer(const struct simhost_model *m, simhost_u64 i,
			struct simhost_xfer *out)
{
	const board::xfer_record *r = board::xfer_at(model_of(m), i);
	out->time_us = r->time_us;
	out->client_flags = r->client_flags;
	out->period = r->period;
	out->num = r->num;
	out->result = r->result;
	// Every message slot is copied whatever num says, so a reader has to stop at the smaller of
	// num and SIMHOST_XFER_MSGS.
	for (int k = 0; k < SIMHOST_XFER_MSGS; k++) {
		out->msgs[k].addr = r->msgs[k].addr;
		out->msgs[k].flags = r->msgs[k].flags;
		out->msgs[k].len = r->msgs[k].len;
		out->msgs[k].delivered = r->msgs[k].delivered;
		for (int j = 0; j < SIMHOST_XFER_BYTES; j++)
			out->msgs[k].data[j] = r->msgs[k].data[j];
	}
}

void simhost_model_clear_xfers(struct simhost_model *m)
{
	board::clear_xfer_log(model_of(m));
}

void simhost_model_mcu(const struct simhost_model *m, struct simhost_mcu *out)
{
	const board::mcu_model &mcu = model_of(m)->mcu;
	out->reg10 = mcu.reg10;
	out->reg11 = mcu.reg11;
	out->reg12 = mcu.reg12;
	out->wdt_on = mcu.wdt_on;
	out->wdt_commands = mcu.wdt_commands;
	out->request_pending = mcu.request_pending;
	out->request_reg = mcu.request_reg;
	out->reply_delay_us = mcu.reply_delay_us;
}

int simhost_model_reg_at(const struct simhost_model *m, int i, kelo_u16 *reg,
			 kelo_u32 *value)
{
	const board::regblock_model &r = model_of(m)->regblock;
	// *reg and *value stay untouched when i is out of range, so a caller can count i up from 0
	// until it gets 0 back.
	if (i < 0 || i >= r.count)
		return 0;
	*reg = r.regs[i];
	*value = r.values[i];
	return 1;
}

void simhost_model_reg_write(struct simhost_model *m, kelo_u16 reg,
			     kelo_u32 value)
{
	board::reg_write(model_of(m), reg, value);
}

int simhost_fault_kind(const char *name)
{
	const board::fault_kind_row *r = board::fault_kind_named(name);
	return r ? int(r->kind) : -1;
}

const char *simhost_fault_name(int kind)
{
	const board::fault_kind_row *r = board::fault_kind_info(board::fault_kind(kind));
	return r ? r->name : nullptr;
}

int simhost_fault_ok(int kind, int param, int skip)
{
	// The caller names no address here, so the check runs with address 0; nothing is added to a
	// board.
	return board::fault_valid({ board::fault_kind(kind), 0, param, skip });
}

int simhost_model_add_fault(struct simhost_model *m, int kind, kelo_u16 addr7,
			    int param, int skip)
{
	board::fault f = { board::fault_kind(kind), addr7, param, skip };
	return board::add_fault(model_of(m), f) ? 0 : -1;
}

void simhost_model_clear_faults(struct simhost_model *m)
{
	board::clear_faults(model_of(m));
}

int simhost_model_faults(const struct simhost_model *m,
			 struct simhost_fault out[SIMHOST_FAULTS_KEPT])
{
	// Has as many entries as the caller's out array, by the assertion on SIMHOST_FAULTS_KEPT.
	// Entries of out from n on are not written.
	board::fault f[board::max_active_faults];
	int n = board::active_faults(model_of(m), f);
	for (int i = 0; i < n; i++)
		out[i] = { int(f[i].kind), f[i].addr, f[i].param, f[i].skip };
	return n;
}

} // extern "C"
