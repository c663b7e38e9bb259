// SPDX-License-Identifier: GPL-2.0
/*
 * board_model.cpp - the simulated board behind the host's GPIO and I2C
 * operations. See board_model.h.
 */
#include "board_model.h"

namespace board {
namespace {

template <typename T>
T min_of(T a, T b)
{
	return a < b ? a : b;
}

/* ---- board controller ---- */

constexpr u8 mcu_code_wdt_on = 1;
constexpr u8 mcu_code_wdt_off = 2;

// The first byte alone decides: codes 1 and 2 switch the watchdog, and any other value is a
// register request that mcu_read answers later. A new request replaces one still unanswered and
// restarts its delay.
int mcu_write(void *state, const u8 *data, int len, u64 now_us)
{
	auto *m = static_cast<mcu_model *>(state);
	if (len < 1)
		return 0;
	if (data[0] == mcu_code_wdt_on || data[0] == mcu_code_wdt_off) {
		m->wdt_on = data[0] == mcu_code_wdt_on;
		m->wdt_commands++;
	} else {
		m->request_pending = true;
		m->request_reg = data[0];
		m->request_us = now_us;
	}
	return len;
}

/* Replies to the pending request, once its delay has passed; else no ack. */
int mcu_read(void *state, u8 *data, int len, u64 now_us)
{
	auto *m = static_cast<mcu_model *>(state);
	if (len == 0)
		return 0;	/* address probe */
	// A read that comes too early leaves the request pending, so the caller can try again. With a
	// request at 1000 and a delay of 20000, a read at 20999 gets err_nxio and one at 21000 gets
	// the reply.
	if (!m->request_pending || now_us - m->request_us < m->reply_delay_us)
		return err_nxio;
	u32 v = 0;
	switch (m->request_reg) {
	case 0x10: v = m->reg10; break;
	case 0x11: v = m->reg11; break;
	case 0x12: v = m->reg12; break;
	default: break;
	}
	// One reply uses up the request: a second read gets err_nxio until another request is written.
	m->request_pending = false;
	// Low byte first: 0x0501 goes out as 01 05 00 00.
	int n = min_of(len, 4);
	for (int i = 0; i < n; i++)
		data[i] = u8(v >> (8 * i));
	return n;
}

constexpr device_ops mcu_ops = { mcu_write, mcu_read };

/* ---- register block ---- */

int regblock_find(const regblock_model *r, u16 reg)
{
	for (int i = 0; i < r->count; i++)
		if (r->regs[i] == reg)
			return i;
	return -1;
}

void regblock_store(regblock_model *r, u16 reg, u32 value)
{
	int i = regblock_find(r, reg);
	if (i < 0) {
		// With all 16 slots taken, a new register number is dropped without an error, while
		// registers already held can still be updated.
		if (r->count == regblock_size)
			return;
		i = r->count++;
		r->regs[i] = reg;
	}
	r->values[i] = value;
}

u32 regblock_load(const regblock_model *r, u16 reg)
{
	int i = regblock_find(r, reg);
	return i < 0 ? 0 : r->values[i];
}

/* Two bytes set the register pointer; six bytes also write the register. */
int regblock_write(void *state, const u8 *data, int len, u64)
{
	auto *r = static_cast<regblock_model *>(state);
	if (len >= 2)
		r->pointer = u16(data[0] << 8 | data[1]);
	// The register number comes high byte first but the value low byte first: 01 14 78 56 34 12
	// stores 0x12345678 in register 0x114.
	if (len >= 6)
		regblock_store(r, r->pointer,
			       u32(data[2]) | u32(data[3]) << 8 |
			       u32(data[4]) << 16 | u32(data[5]) << 24);
	return len;
}

int regblock_read(void *state, u8 *data, int len, u64)
{
	auto *r = static_cast<regblock_model *>(state);
	u32 v = regblock_load(r, r->pointer);
	int n = min_of(len, 4);
	for (int i = 0; i < n; i++)
		data[i] = u8(v >> (8 * i));
	return n;
}

constexpr device_ops regblock_ops = { regblock_write, regblock_read };

/* ---- bus ---- */

device *find_device(model *b, u16 addr)
{
	for (int i = 0; i < b->device_count; i++)
		if (b->devices[i].addr == addr)
			return &b->devices[i];
	return nullptr;
}

/* A device at addr7 beyond those there; false when full or taken. */
bool add_device(model *b, u16 addr7, const device_ops *ops, void *state)
{
	if (b->device_count == max_devices || find_device(b, addr7))
		return false;
	b->devices[b->device_count++] = { addr7, ops, state };
	return true;
}

/* The fault that strikes this transfer at addr, counting down its skips. */
fault *strike(model *b, u16 addr, fault_kind kind)
{
	for (int i = 0; i < b->fault_count; i++) {
		fault *f = &b->faults[i];
		if (f->kind != kind || (f->addr != addr && f->addr != any_addr))
			continue;
		// A fault still skipping lets the search go on, so one transfer can count down several
		// entries and still be struck by a later one. With skip 2, two matching transfers pass and
		// the third is struck, as is each one after it until the faults are cleared.
		if (f->skip > 0) {
			f->skip--;
			continue;
		}
		return f;
	}
	return nullptr;
}

/*
 * A result fault as a strict caller sees it: an errno stays as it is, and
 * so does 0 (no message done, which is true). Nothing moved, so a count of
 * messages done would leave reads unfilled: that, and any value outside
 * the errno range, is an I/O error.
 */
int strict_result(int param)
{
	// -5 and 0 pass through, while 2 and -5000 both become err_io.
	if (param == 0 || (param < 0 && param >= -max_errno))
		return param;
	return err_io;
}

xfer_record *log_begin(model *b, struct i2c_msg *msgs, int num,
		       const xfer_context &ctx)
{
	xfer_record *rec = &b->xfer_log[b->xfers++ % xfer_log_len];
	*rec = {};
	rec->time_us = ctx.now_us;
	rec->client_flags = ctx.client_flags;
	rec->period = ctx.period;
	rec->num = num;
	// Write bytes are copied now, before a device runs; read bytes are filled in by transfer once
	// delivered. Messages past the fourth show only in num.
	for (int i = 0; i < min_of(num, xfer_log_msgs); i++) {
		xfer_msg *m = &rec->msgs[i];
		m->addr = msgs[i].addr;
		m->flags = msgs[i].flags;
		m->len = msgs[i].len;
		if (!(msgs[i].flags & I2C_M_RD))
			for (int j = 0; j < min_of(int(msgs[i].len), xfer_log_bytes); j++)
				m->data[j] = msgs[i].buf[j];
	}
	return rec;
}

} // namespace

void init(model *b, const config &cfg)
{
	*b = {};
	b->mcu.reg10 = cfg.mcu_reg10;
	b->mcu.reg11 = cfg.mcu_reg11;
	b->mcu.reg12 = cfg.mcu_reg12;
	b->mcu.reply_delay_us = cfg.mcu_reply_delay_us;
	b->mcu.normal_reply_delay_us = cfg.mcu_reply_delay_us;
	// The device entry points into the model itself, so the model must not be copied or moved
	// after init.
	add_device(b, mcu_addr7, &mcu_ops, &b->mcu);
	regblock_store(&b->regblock, 0x114, cfg.reg114);
	if (cfg.regblock_present)
		add_device(b, cfg.regblock_addr, &regblock_ops, &b->regblock);
}

void set_pin(model *b, int line, int level, u64 now_us)
{
	if (line < 0 || line >= gpio_lines)
		return;
	if (level)
		b->levels |= 1u << line;
	else
		b->levels &= ~(1u << line);
	b->pin_history[b->pin_events++ % pin_history_len] = { now_us, line, level ? 1 : 0 };
}

u32 get_pins(const model *b)
{
	return b->levels;
}

u64 pin_events_kept(const model *b)
{
	return min_of<u64>(b->pin_events, pin_history_len);
}

const pin_event *pin_event_at(const model *b, u64 i)
{
	// After 5000 events 4096 are kept, so i = 0 maps to slot 904, the oldest. The caller keeps i
	// below pin_events_kept.
	u64 first = b->pin_events - pin_events_kept(b);
	return &b->pin_history[(first + i) % pin_history_len];
}

int transfer(model *b, struct i2c_msg *msgs, int num, const xfer_context &ctx)
{
	xfer_record *rec = log_begin(b, msgs, num, ctx);

	// A result fault is looked up once per call, by the first message's address, before any device
	// is touched. An empty transfer can only meet a fault set for any_addr.
	if (fault *f = strike(b, num > 0 ? msgs[0].addr : any_addr, fault_result)) {
		rec->result = ctx.strict ? strict_result(f->param) : f->param;
		return rec->result;
	}
	int result = num;
	for (int i = 0; i < num; i++) {
		struct i2c_msg *msg = &msgs[i];
		device *dev = find_device(b, msg->addr);
		// A missing device ends the test first, so no fault's skip is counted down. Messages
		// before the failing one have already taken effect.
		if (!dev || strike(b, msg->addr, fault_no_answer)) {
			result = err_nxio;
			break;
		}
		if (!(msg->flags & I2C_M_RD)) {
			int n = dev->ops->write(dev->state, msg->buf, msg->len, ctx.now_us);
			if (n < 0) {
				result = n;
				break;
			}
			continue;
		}
		/* A short reply: only the first bytes arrive, the rest stay as they were. */
		int len = msg->len;
		if (fault *f = strike(b, msg->addr, fault_short_reply))
			len = min_of(len, f->param < 0 ? 0 : f->param);
		int n = dev->ops->read(dev->state, msg->buf, len, ctx.now_us);
		if (n < 0) {
			result = n;
			break;
		}
		if (i < xfer_log_msgs) {
			rec->msgs[i].delivered = u16(n);
			for (int j = 0; j < min_of(n, xfer_log_bytes); j++)
				rec->msgs[i].data[j] = msg->buf[j];
		}
		// A caller that is not strict sees success here, with the tail of its buffer unchanged.
		if (ctx.strict && n < msg->len) {
			result = err_proto;
			break;
		}
	}
	rec->result = result;
	return result;
}

const xfer_record *xfer_at(const model *b, u64 i)
{
	u64 first = b->xfers - xfers_kept(b);
	return &b->xfer_log[(first + i) % xfer_log_len];
}

u64 xfers_kept(const model *b)
{
	return min_of<u64>(b->xfers, xfer_log_len);
}

void clear_xfer_log(model *b)
{
	b->xfers = 0;
}

bool add_fault(model *b, const fault &f)
{
	if (!fault_valid(f))
		return false;
	// A late reply takes no slot in the list, so it is accepted even when the list is full. It
	// also applies to a request already pending, because mcu_read compares the delay at read time.
	if (f.kind == fault_late_reply) {
		b->mcu.reply_delay_us = u64(f.param);
		return true;
	}
	if (b->fault_count == max_faults)
		return false;
	b->faults[b->fault_count++] = f;
	return true;
}

void clear_faults(model *b)
{
	b->fault_count = 0;
	b->mcu.reply_delay_us = b->mcu.normal_reply_delay_us;
}

int active_faults(const model *b, fault out[max_active_faults])
{
	int n = 0;
	for (int i = 0; i < b->fault_count; i++)
		out[n++] = b->faults[i];
	// A late reply equal to the normal delay changes nothing and is not reported.
	if (b->mcu.reply_delay_us != b->mcu.normal_reply_delay_us)
		out[n++] = { fault_late_reply, any_addr, int(b->mcu.reply_delay_us), 0 };
	return n;
}

void reset_controller(model *b)
{
	b->mcu.wdt_on = false;
}

u32 reg_read(const model *b, u16 reg)
{
	return regblock_load(&b->regblock, reg);
}

void reg_write(model *b, u16 reg, u32 value)
{
	// This bypasses the bus: the register pointer, the faults and the transfer log stay untouched.
	regblock_store(&b->regblock, reg, value);
}

} // namespace board
