// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_gpio.cpp - TAVO kelo-z7-r10 board library for CX25821 capture boards.
 *
 * Keeps each bound board's hardware watchdog alive from a 1000 ms tick,
 * reads and drives the twelve programmable I/O pins, reads the board
 * controller's identity, scans the board's I2C bus and sets two fields of
 * register 0x114. Every bus and GPIO access goes through the operations
 * the host hands over at bind; the kernel is reached only through kelo_os.h.
 */
#include "kelo.h"
#include "kelo_faces.h"
#include "kelo_os.h"
#include "kelo_rt.h"

#if !defined(KELO_BUILD_DATE) || !defined(KELO_BUILD_TIME)
#error "the build defines KELO_BUILD_DATE (\"Mmm dd yyyy\") and KELO_BUILD_TIME (\"hh:mm:ss\")"
#endif

namespace {

/* ---- constants ---- */

constexpr long kelo_eio = KELO_EIO;
constexpr int kelo_ebusy = KELO_EBUSY;
constexpr long kelo_efault = KELO_EFAULT;
constexpr long kelo_enodev = KELO_ENODEV;
constexpr long kelo_einval = KELO_EINVAL;
constexpr int kelo_max_errno = 4095;	/* the kernel's MAX_ERRNO */

/* kelo_state: the host hands over zeroed records, so 0 is "never bound". */
constexpr int kelo_never_bound = 0;
constexpr int kelo_bound = 1;
constexpr int kelo_unbound = 2;	/* its lock is live and stays so */

constexpr unsigned int kelo_tick_ms = 1000;	/* keep-alive period */
constexpr int kelo_reg_read_msgs = 2;		/* register address, then its value */

constexpr u8 kelo_mcu_addr = 0xF0;		/* board controller, 8-bit form */
constexpr int kelo_mcu_wait_ms = 20;		/* request to reply, asleep */
constexpr u8 kelo_mcu_reg_board = 0x10;
constexpr u8 kelo_mcu_reg_version = 0x11;
constexpr u8 kelo_mcu_reg_card = 0x12;
constexpr u8 kelo_mcu_wdt_on = 1;		/* controller watchdog codes */
constexpr u8 kelo_mcu_wdt_off = 2;

/*
 * The host's transfer takes the bus clock from the bus record's period
 * word. The board controller is a slow microcontroller that needs this
 * long period; the host's own value is put back after each controller
 * transaction, so the host's traffic keeps its clock.
 */
constexpr u32 kelo_mcu_period = 0xFA000000;

/*
 * The client's flags word tells the host's transfer what kind of
 * transaction follows: 0 before a write of a register or of a controller
 * frame, 1 before an address probe. A read leaves it as it was.
 */
constexpr u16 kelo_client_flags_write = 0;
constexpr u16 kelo_client_flags_probe = 1;

constexpr int kelo_line_5 = 5;			/* fixed output lines */
constexpr int kelo_line_ready = 6;
constexpr int kelo_line_kick = 7;		/* watchdog kick */

constexpr u16 kelo_reg114 = 0x114;
constexpr u32 kelo_reg114_max = 8;		/* largest field value accepted */

constexpr u8 kelo_scan_last = 0xFE;		/* last even 8-bit address */

/* ---- tables ---- */

/* Logical pin -> bridge line and capabilities. */
constexpr pio_s kelo_pio_tbl[KELO_PIO_COUNT] = {
	{ 20, PIO_DIR_IN | PIO_DIR_OUT },
	{ 21, PIO_DIR_IN | PIO_DIR_OUT },
	{ 22, PIO_DIR_IN | PIO_DIR_OUT },
	{ 23, PIO_DIR_IN | PIO_DIR_OUT },
	{ 19, PIO_DIR_IN | PIO_DIR_OUT },
	{ 18, PIO_DIR_IN | PIO_DIR_OUT },
	{ 17, PIO_DIR_IN | PIO_DIR_OUT },
	{ 16, PIO_DIR_IN | PIO_DIR_OUT },
	{ 5, PIO_DIR_OUT },
	{ 6, PIO_DIR_OUT },
	{ 7, PIO_DIR_OUT },
	{ 8, PIO_DIR_IN },
};

constexpr bool kelo_pio_lines_fit_word()
{
	for (const pio_s &pio : kelo_pio_tbl)
		if (pio.num < 0 || pio.num >= 32)
			return false;
	return true;
}

constexpr unsigned int kelo_pio_mask(int dir)
{
	unsigned int mask = 0;
	for (int pin = 0; pin < KELO_PIO_COUNT; pin++)
		if (kelo_pio_tbl[pin].dir & dir)
			mask |= 1u << pin;
	return mask;
}

static_assert(kelo_pio_lines_fit_word(), "every bridge line is a bit of the level word");
static_assert(kelo_pio_tbl[4].num == 19 && kelo_pio_tbl[5].num == 18 &&
	      kelo_pio_tbl[6].num == 17 && kelo_pio_tbl[7].num == 16,
	      "pins 4 to 7 run down from line 19 to line 16");
static_assert(kelo_pio_tbl[8].num == kelo_line_5 &&
	      kelo_pio_tbl[9].num == kelo_line_ready &&
	      kelo_pio_tbl[10].num == kelo_line_kick,
	      "pins 8 to 10 are the fixed output lines");
static_assert(kelo_pio_mask(PIO_DIR_IN) == KELO_PIO_READABLE_MASK,
	      "kelo_ap.h tells user space which pins can be read");
static_assert(kelo_pio_mask(PIO_DIR_OUT) == KELO_PIO_DRIVABLE_MASK,
	      "kelo_ap.h tells user space which pins can be driven");

/* The host's transfer operation, stored by the latest bind. */
i2c_xferp kelo_i2c_xfer;

/* Boards bound now, for the unload's warning; under the setup lock. */
int kelo_bound_boards;

/* ---- board I2C transactions ---- */

int kelo_xfer(struct cx25821_i2c *bus, struct i2c_msg *msgs, int num)
{
	return read_once(kelo_i2c_xfer)(bus->i2c_client.adapter, msgs, num);
}

/* Out of line: every log line of a command asks it. */
[[gnu::noinline]] bool kelo_log_admit(struct kelo_log *log)
{
	if (!log)
		return true;
	if (!log->asked) {
		log->asked = 1;
		log->admitted = kelo_os_log_admit(log->kind);
	}
	return log->admitted;
}

/* A line of a command's log: written only if the command may log. */
#define kelo_logf(log, ...)					\
	do {							\
		if (kelo_log_admit(log))			\
			kelo_os_printk(__VA_ARGS__);		\
	} while (0)

/*
 * Probe behind kelo_i2c_poll, whose lines a scan writes through its
 * command's log.
 */
int kelo_probe(struct cx25821_i2c *bus, u8 device_addr, struct kelo_log *log)
{
	u8 scratch = 0;
	struct i2c_msg msg = { u16(device_addr >> 1), I2C_M_RD, 0, &scratch };
	if (!bus) {
		kelo_logf(log, " %s,bus invaild\n", "kelo_i2c_poll");
		return -1;
	}
	bus->i2c_client.flags = kelo_client_flags_probe;
	int ret = kelo_xfer(bus, &msg, 1);
	if (ret > 0)
		kelo_logf(log, "\nWM addr 0x%2x ,ret= %d ", device_addr, ret);
	else
		kelo_logf(log, "\nWM addr 0x%2x  ERR= %d", device_addr, ret);
	return ret;
}

/* get_mcu_info's steps, its lines written through log. */
int kelo_mcu_info_read(struct cx25821_dev *dev, struct kelo_log *log)
{
	u8 buf[5] = { 0, 0, 0, 0, 0 };
	struct cx25821_i2c *bus = dev->i2c_bus_ptr;
	if (!bus) {
		kelo_logf(log, " %s i2c_bus_ptr is null\n", "get_mcu_info");
		return -1;
	}
	struct mcu_info_s *info = &dev->mcu_info;

	kelo_i2c_read_mcu(bus, kelo_mcu_addr, kelo_mcu_reg_version, buf, 2);
	info->version = buf[0];
	info->reversion = buf[1];
	kelo_i2c_read_mcu(bus, kelo_mcu_addr, kelo_mcu_reg_board, buf, 1);
	info->board_id = buf[0];
	int ret = kelo_i2c_read_mcu(bus, kelo_mcu_addr, kelo_mcu_reg_card, buf, 1);
	info->card_id = buf[0];

	kelo_logf(log, "\n");
	kelo_logf(log, "version = %d\n", info->version);
	kelo_logf(log, "reversion = %d\n", info->reversion);
	kelo_logf(log, "board_id = %d\n", info->board_id);
	kelo_logf(log, "card_id = %d\n", info->card_id);
	return ret;
}

/*
 * The register read behind cx25821_i2c_read2: stores the value assembled
 * from the reply (0 where nothing came) and returns the transfer's result,
 * so that a caller can tell a value read from one that was not: only a
 * result of 2, both messages done, means the reply came. -1 without a bus.
 */
int kelo_reg_read(struct cx25821_i2c *bus, u16 reg_addr, int *value)
{
	if (!bus) {
		kelo_os_printk(" %s,bus invaild\n", "cx25821_i2c_read2");
		return -1;
	}
	u8 reg[2] = { u8(reg_addr >> 8), u8(reg_addr) };
	u8 reply[4] = { 0, 0, 0, 0 };
	struct i2c_msg msgs[2] = {
		{ bus->i2c_client.addr, 0, sizeof(reg), reg },
		{ bus->i2c_client.addr, I2C_M_RD, sizeof(reply), reply },
	};
	int ret = kelo_xfer(bus, msgs, kelo_reg_read_msgs);

	*value = int(u32(reply[0]) | u32(reply[1]) << 8 | u32(reply[2]) << 16 |
		     u32(reply[3]) << 24);
	return ret;
}

/* ---- programmable pins ---- */

const pio_s &kelo_pio_of(u32 num)
{
	return kelo_pio_tbl[kelo_os_array_index_nospec(num, KELO_PIO_COUNT)];
}

/* The logical pin of a bridge line of the table's fixed outputs. */
constexpr u32 kelo_pin_of_line(int line)
{
	for (u32 pin = 0; pin < KELO_PIO_COUNT; pin++)
		if (kelo_pio_tbl[pin].num == line)
			return pin;
	return KELO_PIO_COUNT;
}

constexpr u32 kelo_pin_kick = kelo_pin_of_line(kelo_line_kick);
static_assert(kelo_pin_kick == KELO_PIN_KICK, "kelo.h names the kick line's pin");

/* Drives a bridge line of the pin and keeps the level for reads of outputs. */
void kelo_pin_set_level(struct cx25821_dev *dev, u32 pin, int level)
{
	read_once(set_gpiopin)(dev, kelo_pio_of(pin).num, level);
	if (level)
		kelo_os_set_bit(pin, &dev->kelo_pin_levels);
	else
		kelo_os_clear_bit(pin, &dev->kelo_pin_levels);
}

/* ---- the board lock and the watchdog ---- */

bool kelo_is_bound(struct cx25821_dev *dev)
{
	return kelo_os_load_acquire(&dev->kelo_state) == kelo_bound;
}

/*
 * The board lock serialises everything a command or a bind does on the
 * board's bus, so a read-modify-write of a register and the request and
 * reply of a controller read are never split by another caller. It is a
 * mutex, whose owner sleeps through the controller's waits; a command's
 * wait ends when its process is killed (-EINTR). A command that gets the
 * lock after an unbind began leaves at once (-ENODEV), so that the unbind
 * does not wait for every command queued on the lock. The tick does no
 * I2C and never takes it.
 *
 * The watchdog device's hand-overs go first: a command waits while one is
 * waiting, and one that got the lock meanwhile lets it go again, so that a
 * start or a stop waits for the command on the bus and not for the queue
 * behind it (whoever can open the board's node could otherwise hold a
 * daemon's stop past the controller's timeout).
 */
int kelo_board_lock_cmd(struct cx25821_dev *dev)
{
	for (;;) {
		if (int err = kelo_os_users_wait_killable(&dev->kelo_wdt_waiting))
			return err;
		if (int err = kelo_os_mutex_lock_killable(&dev->kelo_lock))
			return err;
		if (!kelo_os_users_read(&dev->kelo_wdt_waiting))
			break;
		kelo_os_mutex_unlock(&dev->kelo_lock);
	}
	if (!kelo_is_bound(dev)) {
		kelo_os_mutex_unlock(&dev->kelo_lock);
		return kelo_enodev;
	}
	return 0;
}

void kelo_board_unlock(struct cx25821_dev *dev)
{
	kelo_os_mutex_unlock(&dev->kelo_lock);
}

/* The watchdog device's turn: ahead of the commands, not killable. */
int kelo_board_lock_wdt(struct cx25821_dev *dev)
{
	kelo_os_users_inc(&dev->kelo_wdt_waiting);
	kelo_os_mutex_lock(&dev->kelo_lock);
	kelo_os_users_dec(&dev->kelo_wdt_waiting);
	if (!kelo_is_bound(dev)) {
		kelo_os_mutex_unlock(&dev->kelo_lock);
		return kelo_enodev;
	}
	return 0;
}

/*
 * Sends a watchdog code to the controller; the board lock held. Returns
 * 0, or the transfer's error (-EIO for a transfer that did not send the
 * frame, or whose result is no errno: a host may return anything). The controller's state follows what it was last told.
 */
int kelo_wdt_tell_mcu_locked(struct cx25821_dev *dev, u8 code, u8 *buf)
{
	buf[0] = code;
	int ret = kelo_i2c_write_mcu(dev->i2c_bus_ptr, kelo_mcu_addr, buf, 2);
	write_once(dev->kelo_wdt_mcu_on, code == kelo_mcu_wdt_on ? 1 : 0);
	if (ret == 1)
		return 0;
	/* Only an errno goes on to the watchdog core; anything else is -EIO. */
	return ret < 0 && ret >= -kelo_max_errno ? ret : int(kelo_eio);
}

/*
 * Mode 1 or 2 for KELO_WDT: switches kicking and sends the controller's
 * watchdog code together, under the board lock, so that a caller killed
 * while it waits changes neither and two callers leave the word and the
 * controller agreeing; refused if the watchdog device took kicking
 * meanwhile (its hand-over holds the same lock). The transfer's result
 * does not change the mode's.
 */
int kelo_wdt_switch(struct cx25821_dev *dev, int kicking, u8 code, u8 *buf)
{
	if (int err = kelo_board_lock_cmd(dev))
		return err;
	int ret = kelo_ebusy;
	if (!read_once(dev->kelo_wdt_owned)) {
		write_once(dev->wdt_flag, kicking);
		kelo_wdt_tell_mcu_locked(dev, code, buf);
		ret = 0;
	}
	kelo_board_unlock(dev);
	return ret;
}

/* What the watchdog device found when it took kicking, to leave it so. */
constexpr int kelo_wdt_prior_kicking = 1;	/* wdt_flag was 1 */
constexpr int kelo_wdt_prior_mcu_on = 2;	/* the controller was on */

int kelo_wdt_mode(struct cx25821_dev *dev, u32 mode, u8 *buf, struct kelo_log *log)
{
	/* The watchdog device's opener kicks: no mode may take that away. */
	if (read_once(dev->kelo_wdt_owned))
		return kelo_ebusy;
	switch (mode) {
	case KELO_WDT_ON:
		return kelo_wdt_switch(dev, 1, kelo_mcu_wdt_on, buf);
	case KELO_WDT_OFF:
		return kelo_wdt_switch(dev, 0, kelo_mcu_wdt_off, buf);
	case KELO_WDT_KICK:
		write_once(dev->wdt_flag, 1);
		return 0;
	case KELO_WDT_NOKICK:
		write_once(dev->wdt_flag, 0);
		return 0;
	default:
		kelo_logf(log, "KELO_WDT not support cmd 0x%x \n", mode);
		return 0;
	}
}

/* ---- commands ---- */

/*
 * Per-call state of the command entry; zeroed for every call. The
 * argument is copied in before the board is held and the answer copied
 * back after it is let go, so no user page (a slow or never-answered
 * fault) can keep an unbind waiting.
 */
struct kelo_scratch {
	struct kelo_gpio_s pin;		/* KELO_GPIO's record, in and back */
	bool pin_read;			/* the record is copied back: a read */
	u32 value;			/* a u32 argument copied in */
	struct mcu_info_s info;		/* KELO_MCU_INFO's answer */
	u32 scan_addr;			/* the scan's cursor: 8-bit probe address */
	u32 found;			/* the scan's answer: addresses that answered */
	u32 reg114;			/* register 0x114 as read, then as written */
	u8 frame[5];			/* controller frame of a watchdog mode */
	struct kelo_log log;		/* the command's log lines */
};

/* Copies the argument in; the board is not held. Return 0 or -EFAULT. */
typedef long (*kelo_copy_in_fn)(kelo_scratch *s, unsigned long arg);
/* The command's work, with the board held. Return 0 or negative errno. */
typedef long (*kelo_work_fn)(struct cx25821_dev *dev, kelo_scratch *s);
/* Copies the answer back after a work that succeeded. Return 0 or -EFAULT. */
typedef long (*kelo_copy_out_fn)(unsigned long arg, const kelo_scratch *s);

struct kelo_cmd_row {
	u32 cmd;
	kelo_copy_in_fn copy_in;	/* or none */
	kelo_work_fn work;
	kelo_copy_out_fn copy_out;	/* or none */
};

long kelo_copy_in(void *to, unsigned long arg, unsigned long n)
{
	return kelo_os_copy_from_user(to, arg, n) ? kelo_efault : 0;
}

long kelo_copy_out(unsigned long arg, const void *from, unsigned long n)
{
	return kelo_os_copy_to_user(arg, from, n) ? kelo_efault : 0;
}

long kelo_in_u32(kelo_scratch *s, unsigned long arg)
{
	return kelo_copy_in(&s->value, arg, sizeof(s->value));
}

long kelo_in_pin(kelo_scratch *s, unsigned long arg)
{
	return kelo_copy_in(&s->pin, arg, sizeof(s->pin));
}

long kelo_out_pin(unsigned long arg, const kelo_scratch *s)
{
	return s->pin_read ? kelo_copy_out(arg, &s->pin, sizeof(s->pin)) : 0;
}

long kelo_out_info(unsigned long arg, const kelo_scratch *s)
{
	return kelo_copy_out(arg, &s->info, sizeof(s->info));
}

long kelo_out_found(unsigned long arg, const kelo_scratch *s)
{
	return kelo_copy_out(arg, &s->found, sizeof(s->found));
}

/*
 * While the watchdog device owns kicking, its keep-alives are the kick
 * line's only edges: a drive of it is refused as KELO_WDT's modes are.
 */
bool kelo_kick_line_taken(struct cx25821_dev *dev, u32 num)
{
	return num == kelo_pin_kick && read_once(dev->kelo_wdt_owned);
}

long kelo_work_gpio(struct cx25821_dev *dev, kelo_scratch *s)
{
	struct kelo_gpio_s *rec = &s->pin;
	if (rec->num >= KELO_PIO_COUNT) {
		kelo_logf(&s->log, "\n pio num  %d over", int(rec->num));
		return kelo_efault;
	}

	switch (rec->cmd) {
	case KELO_GPIO_GET: {
		int level = kelo_pin_read(dev, rec->num, &s->log);
		if (level < 0)
			return level;
		rec->value = u32(level);
		s->pin_read = true;
		return 0;
	}
	case KELO_GPIO_SET:
		if (kelo_kick_line_taken(dev, rec->num))
			return kelo_ebusy;
		return kelo_pin_drive(dev, rec->num, rec->value, &s->log);
	default:
		kelo_logf(&s->log, "KELO_GPIO not support cmd 0x%x \n", rec->cmd);
		return kelo_efault;
	}
}

long kelo_work_wdt(struct cx25821_dev *dev, kelo_scratch *s)
{
	return kelo_wdt_mode(dev, s->value, s->frame, &s->log);
}

long kelo_work_mcu_info(struct cx25821_dev *dev, kelo_scratch *s)
{
	if (int err = kelo_board_lock_cmd(dev))
		return err;
	kelo_mcu_info_read(dev, &s->log);
	s->info = dev->mcu_info;
	kelo_board_unlock(dev);
	return 0;
}

/* The 128 probes; an unbind that begins meanwhile stops them (-ENODEV). */
long kelo_scan_locked(struct cx25821_dev *dev, kelo_scratch *s)
{
	for (; s->scan_addr <= kelo_scan_last; s->scan_addr += 2) {
		if (!kelo_is_bound(dev))
			return kelo_enodev;
		if (kelo_probe(dev->i2c_bus_ptr, u8(s->scan_addr), &s->log) > 0) {
			kelo_logf(&s->log, "Find 0x%x dev\n", s->scan_addr);
			s->found++;
		}
	}
	return 0;
}

long kelo_work_i2c_scan(struct cx25821_dev *dev, kelo_scratch *s)
{
	if (int err = kelo_board_lock_cmd(dev))
		return err;
	long ret = kelo_scan_locked(dev, s);
	kelo_board_unlock(dev);
	return ret;
}

/*
 * Read-modify-write of register 0x114: keep, then set from the value. A
 * write built from a read that failed, or whose reply never came (a
 * transfer that did fewer than its two messages), would clear every bit
 * it means to keep, so then nothing is written and the caller learns -EIO.
 */
long kelo_reg114_update_locked(struct cx25821_dev *dev, kelo_scratch *s,
			       u32 keep, int shift)
{
	int reg = 0;
	if (kelo_reg_read(dev->i2c_bus_ptr, kelo_reg114, &reg) != kelo_reg_read_msgs)
		return kelo_eio;
	s->reg114 = (u32(reg) & keep) | ((s->value << shift) & (0xFu << shift));
	cx25821_i2c_write2(dev->i2c_bus_ptr, kelo_reg114, int(s->reg114));
	return 0;
}

long kelo_reg114_set(struct cx25821_dev *dev, kelo_scratch *s, u32 keep, int shift)
{
	if (s->value > kelo_reg114_max)
		return kelo_einval;

	if (int err = kelo_board_lock_cmd(dev))
		return err;
	long ret = kelo_reg114_update_locked(dev, s, keep, shift);
	kelo_board_unlock(dev);
	return ret;
}

/* Bits 0-3 from the value; bit 7 is cleared with them. */
long kelo_work_reg114_lo(struct cx25821_dev *dev, kelo_scratch *s)
{
	return kelo_reg114_set(dev, s, 0xFFFFFF70, 0);
}

/* Bits 16-19 from the value; bit 23 is cleared with them. */
long kelo_work_reg114_hi(struct cx25821_dev *dev, kelo_scratch *s)
{
	return kelo_reg114_set(dev, s, 0xFF70FFFF, 16);
}

/* ---- the command table ---- */

constexpr kelo_cmd_row kelo_cmd_tbl[] = {
	{ KELO_GPIO, kelo_in_pin, kelo_work_gpio, kelo_out_pin },
	{ KELO_WDT, kelo_in_u32, kelo_work_wdt, nullptr },
	{ KELO_MCU_INFO, nullptr, kelo_work_mcu_info, kelo_out_info },
	{ KELO_I2C_SCAN, nullptr, kelo_work_i2c_scan, kelo_out_found },
	{ KELO_REG114_LO, kelo_in_u32, kelo_work_reg114_lo, nullptr },
	{ KELO_REG114_HI, kelo_in_u32, kelo_work_reg114_hi, nullptr },
};

constexpr bool kelo_cmd_numbers_distinct()
{
	for (const kelo_cmd_row &a : kelo_cmd_tbl)
		for (const kelo_cmd_row &b : kelo_cmd_tbl)
			if (&a != &b && a.cmd == b.cmd)
				return false;
	return true;
}
static_assert(kelo_cmd_numbers_distinct(), "command numbers are distinct");

const kelo_cmd_row *kelo_cmd_of(unsigned int cmd)
{
	for (const kelo_cmd_row &row : kelo_cmd_tbl)
		if (row.cmd == cmd)
			return &row;
	return nullptr;
}

/*
 * A command's road: copy in, hold the board, work, let go, copy out. The
 * hold covers the bounded board work only; a command still copying when
 * unbind returns finds the board unbound and calls no host operation.
 * Inlined, so that the entry itself makes the table's calls (the stack
 * report follows them from there).
 */
[[gnu::always_inline]] inline long kelo_run(struct cx25821_dev *dev, const kelo_cmd_row *row,
					   unsigned long arg)
{
	kelo_scratch scratch = {};

	if (row->copy_in)
		if (long err = row->copy_in(&scratch, arg))
			return err;
	if (kelo_board_get(dev))
		return kelo_enodev;
	long ret = row->work(dev, &scratch);
	kelo_board_put(dev);
	if (!ret && row->copy_out)
		ret = row->copy_out(arg, &scratch);
	return ret;
}

/* ---- bind and unbind ---- */

/*
 * Sets up the board's mutexes at its first bind; the record's zeroes say
 * it was never bound. Under the setup lock, so that two first binds of a
 * board set them up once; afterwards they live as long as the record.
 */
void kelo_setup_once(struct cx25821_dev *dev)
{
	kelo_os_setup_lock();
	if (kelo_os_load_acquire(&dev->kelo_state) == kelo_never_bound) {
		kelo_os_mutex_init(&dev->kelo_lock, KELO_OS_BOARD_LOCK);
		kelo_os_mutex_init(&dev->kelo_bind_lock, KELO_OS_BIND_LOCK);
		kelo_os_store_release(&dev->kelo_state, kelo_unbound);
	}
	kelo_os_setup_unlock();
}

void kelo_count_bound(int delta)
{
	kelo_os_setup_lock();
	kelo_bound_boards += delta;
	kelo_os_setup_unlock();
}

/*
 * Unbinds a bound board, under its bind lock: refuses new commands, waits
 * for those inside the library to leave and for a tick under way.
 */
void kelo_unbind_locked(struct cx25821_dev *dev)
{
	if (kelo_os_load_acquire(&dev->kelo_state) != kelo_bound)
		return;
	kelo_os_store_release(&dev->kelo_state, kelo_unbound);
	kelo_os_users_drain(&dev->kelo_users);
	kelo_os_cancel_delayed_work_sync(&dev->work);
	/*
	 * The faces go last, when their callbacks already refuse and none is
	 * inside the library: a start that waited for the board has left it
	 * before the device is unregistered.
	 */
	kelo_os_faces_remove(dev);
	kelo_count_bound(-1);
}

} // namespace

extern "C" {

cx25821_set_gpiopin_logicvaluep set_gpiopin;
cx25821_get_gpiopin_logicvaluep get_gpiopin;

/* ---- board I2C transactions ---- */

/* Returns the register's value, also stored through value; -1 without a bus. */
int cx25821_i2c_read2(struct cx25821_i2c *bus, u16 reg_addr, int *value)
{
	int ret = kelo_reg_read(bus, reg_addr, value);
	return bus ? *value : ret;
}

/* Returns the transfer's result; -1 without a bus. */
int cx25821_i2c_write2(struct cx25821_i2c *bus, u16 reg_addr, int value)
{
	if (!bus) {
		kelo_os_printk(" %s,bus invaild\n", __func__);
		return -1;
	}
	u32 v = u32(value);
	u8 frame[6] = { u8(reg_addr >> 8), u8(reg_addr), u8(v), u8(v >> 8),
			u8(v >> 16), u8(v >> 24) };
	bus->i2c_client.flags = kelo_client_flags_write;
	struct i2c_msg msg = { bus->i2c_client.addr, 0, sizeof(frame), frame };
	return kelo_xfer(bus, &msg, 1);
}

/* Sends the 5 bytes at data, whatever len says. Returns the transfer's result. */
int kelo_i2c_write_mcu(struct cx25821_i2c *bus, u8 device_addr, u8 *data,
		       int len)
{
	(void)len;
	if (!bus) {
		kelo_os_printk(" %s,bus invaild\n", __func__);
		return -1;
	}
	u32 host_period = bus->i2c_period;
	bus->i2c_period = kelo_mcu_period;
	bus->i2c_client.flags = kelo_client_flags_write;
	struct i2c_msg msg = { u16(device_addr >> 1), 0, 5, data };
	int ret = kelo_xfer(bus, &msg, 1);
	bus->i2c_period = host_period;
	return ret;
}

/*
 * Requests a controller register and reads its 4-byte reply into data,
 * 20 ms later and in a transfer of its own. Returns 0; -1 without a bus.
 */
int kelo_i2c_read_mcu(struct cx25821_i2c *bus, u8 device_addr, u8 reg_addr,
		      u8 *data, int len)
{
	(void)len;
	if (!bus) {
		kelo_os_printk(" %s,bus invaild\n", __func__);
		return -1;
	}
	u8 request[5] = { reg_addr, 0, 0, 0, 0 };
	u32 host_period = bus->i2c_period;
	bus->i2c_period = kelo_mcu_period;

	struct i2c_msg req = { u16(device_addr >> 1), 0, sizeof(request), request };
	kelo_xfer(bus, &req, 1);
	/*
	 * The controller wants at least 20 ms between request and reply; the
	 * wait sleeps on a high-resolution timer, so the CPU is free for the
	 * tick and everyone else, and a waiter for the board lock sleeps too.
	 * Only process context with no spinlock held gets here.
	 */
	kelo_os_sleep_ms(kelo_mcu_wait_ms);
	struct i2c_msg reply = { u16(device_addr >> 1), I2C_M_RD, 4, data };
	kelo_xfer(bus, &reply, 1);

	bus->i2c_period = host_period;
	return 0;
}

/* Tries the address with an empty read. Returns the transfer's result. */
int kelo_i2c_poll(struct cx25821_i2c *bus, u8 device_addr)
{
	return kelo_probe(bus, device_addr, nullptr);
}

/*
 * Reads the controller's identity into dev->mcu_info and logs it. The
 * buffer is shared by the three reads: a reply that delivers nothing leaves
 * the previous reply's bytes. Returns the last read's result; -1 without a bus.
 */
int get_mcu_info(struct cx25821_dev *dev)
{
	return kelo_mcu_info_read(dev, nullptr);
}

/* ---- programmable pins ---- */

int kelo_pin_caps(u32 num)
{
	return kelo_pio_of(num).dir;
}

int kelo_pin_check(u32 num, int dir, struct kelo_log *log)
{
	if (kelo_pio_of(num).dir & dir)
		return 0;
	if (dir == PIO_DIR_IN)
		kelo_logf(log, "\n PIO %d not support input", int(num));
	else
		kelo_logf(log, "\n PIO %d not support output", int(num));
	return int(kelo_efault);
}

int kelo_pin_read(struct cx25821_dev *dev, u32 num, struct kelo_log *log)
{
	if (int err = kelo_pin_check(num, PIO_DIR_IN, log))
		return err;
	int line = kelo_pio_of(num).num;
	u32 levels = read_once(get_gpiopin)(dev, line);
	return (levels & (1u << line)) ? 1 : 0;
}

int kelo_pin_drive(struct cx25821_dev *dev, u32 num, u32 value, struct kelo_log *log)
{
	if (int err = kelo_pin_check(num, PIO_DIR_OUT, log))
		return err;
	kelo_pin_set_level(dev, num, value ? 1 : 0);
	return 0;
}

int kelo_pin_driven(struct cx25821_dev *dev, u32 num)
{
	u32 pin = u32(kelo_os_array_index_nospec(num, KELO_PIO_COUNT));
	return (read_once(dev->kelo_pin_levels) >> pin) & 1;
}

/* ---- the board lock and the watchdog ---- */

/*
 * Modes 1 and 2 write the enable word and tell the controller together,
 * under the board lock; the others never wait for the bus. Returns 0;
 * -EBUSY while the watchdog device owns kicking; -EINTR when the caller
 * was killed waiting for the lock; -ENODEV when an unbind began meanwhile:
 * then nothing has changed.
 */
int kelo_wdt_set_mode(struct cx25821_dev *dev, u32 mode, u8 *buf)
{
	return kelo_wdt_mode(dev, mode, buf, nullptr);
}

/*
 * The owner word changes with the board lock held, so a KELO_WDT mode 1
 * or 2 comes wholly before or wholly after. Taking kicking waits for a
 * tick under way, which may have read the owner word before it changed:
 * after that the tick never kicks, and only the device's keep-alives
 * move the phase word. The controller is told on even when KELO_WDT
 * switched it on: the device's open then says whether it answers.
 */
int kelo_wdt_take(struct cx25821_dev *dev, u8 *buf)
{
	if (int err = kelo_board_lock_wdt(dev))
		return err;
	int prior = (read_once(dev->wdt_flag) == 1 ? kelo_wdt_prior_kicking : 0) |
		    (read_once(dev->kelo_wdt_mcu_on) ? kelo_wdt_prior_mcu_on : 0);
	write_once(dev->kelo_wdt_owned, 1);
	kelo_os_wait_delayed_work(&dev->work);
	int ret = kelo_wdt_tell_mcu_locked(dev, kelo_mcu_wdt_on, buf);
	if (ret) {
		/* Kicking stays where it was; the controller as it was believed. */
		write_once(dev->kelo_wdt_mcu_on, (prior & kelo_wdt_prior_mcu_on) ? 1 : 0);
		write_once(dev->kelo_wdt_owned, 0);
	} else {
		write_once(dev->kelo_wdt_prior, prior);
		write_once(dev->wdt_flag, 1);
	}
	kelo_board_unlock(dev);
	return ret;
}

/*
 * A board that KELO_WDT switched on is left on, with the tick kicking as
 * before; any other is told off. Until that is told, the device owns
 * kicking: a stop that failed leaves it kicking.
 */
int kelo_wdt_give_back(struct cx25821_dev *dev, u8 *buf)
{
	if (int err = kelo_board_lock_wdt(dev))
		return err;
	int prior = read_once(dev->kelo_wdt_prior);
	int ret = 0;
	if (!(prior & kelo_wdt_prior_mcu_on))
		ret = kelo_wdt_tell_mcu_locked(dev, kelo_mcu_wdt_off, buf);
	if (ret) {
		write_once(dev->kelo_wdt_mcu_on, 1);
	} else {
		write_once(dev->wdt_flag, (prior & kelo_wdt_prior_kicking) ? 1 : 0);
		write_once(dev->kelo_wdt_owned, 0);
	}
	kelo_board_unlock(dev);
	return ret;
}

/* ---- the board's lifetime ---- */

/*
 * A command holds the board from here to kelo_board_put: its user count
 * keeps unbind waiting, so the record and the host's operations stay. No
 * lock is taken: a pin command or a kick mode never waits here behind
 * another caller's bus work.
 */
int kelo_board_get(struct cx25821_dev *dev)
{
	kelo_os_users_inc(&dev->kelo_users);
	if (kelo_is_bound(dev))
		return 0;
	kelo_os_users_dec(&dev->kelo_users);
	return kelo_enodev;
}

void kelo_board_put(struct cx25821_dev *dev)
{
	kelo_os_users_dec(&dev->kelo_users);
}

/* ---- command entry ---- */

long kelo_gpio_cmd(struct cx25821_dev *dev, unsigned long arg)
{
	return kelo_z7_r10_gpio_ioctl(dev, nullptr, KELO_GPIO, arg);
}

/*
 * Returns 0; -ENODEV for a board that is not bound, or whose unbind began
 * while the command waited for its bus; -EFAULT for a failed copy or a
 * refused pin; -EBUSY for what the watchdog device owns; -EIO when
 * register 0x114 could not be read; -EINTR when the caller was killed
 * waiting for the board; else -EINVAL.
 */
long kelo_z7_r10_gpio_ioctl(struct cx25821_dev *dev, struct file *file,
			    unsigned int cmd, unsigned long arg)
{
	(void)file;
	/*
	 * Before any work and without a log line: a host looping on a board
	 * that is gone must neither reach stale operations nor flood the log.
	 */
	if (!kelo_is_bound(dev))
		return kelo_enodev;

	const kelo_cmd_row *row = kelo_cmd_of(cmd);
	if (!row) {
		struct kelo_log log = {};
		kelo_logf(&log, "%s not support cmd %x\n", "kelo_z7_r10_gpio_ioctl", cmd);
		return kelo_einval;
	}
	return kelo_run(dev, row, arg);
}

/* ---- bind, unbind and the tick ---- */

void kelo_wdt_kick(struct cx25821_dev *dev)
{
	int level;
	if (read_once(dev->wdt_tog) == 0) {
		write_once(dev->wdt_tog, 1);
		level = 0;
	} else {
		write_once(dev->wdt_tog, 0);
		level = 1;
	}
	kelo_pin_set_level(dev, kelo_pin_kick, level);
}

/*
 * Keep-alive tick: while kicking is on and the watchdog device does not own
 * it, toggles the kick line, low first after a bind; re-arms itself on
 * every run.
 */
void kelo_work(struct work_struct *work)
{
	struct delayed_work *dwork = reinterpret_cast<struct delayed_work *>(work);
	struct cx25821_dev *dev = kelo_container_of(dwork, struct cx25821_dev, work);

	if (read_once(dev->wdt_flag) == 1 && !read_once(dev->kelo_wdt_owned))
		kelo_wdt_kick(dev);
	kelo_os_schedule_delayed_work(&dev->work, kelo_tick_ms);
}

/*
 * Bind. Always returns 0. The binds and unbinds of a board take turns
 * under its own bind lock, so a bind never sets up a work item that an
 * unbind is cancelling; other boards' binds, commands and ticks never
 * hold it up.
 */
int kelo_z7_r10_init(struct cx25821_dev *dev, int dev_count, i2c_xferp i2c_xfer_p,
		     cx25821_set_gpiopin_logicvaluep tavo_set_gpio_p,
		     cx25821_get_gpiopin_logicvaluep tavo_get_gpio_p)
{
	(void)dev_count;
	kelo_setup_once(dev);
	kelo_os_mutex_lock(&dev->kelo_bind_lock);
	/* A board bound again without an unbind is unbound first. */
	kelo_unbind_locked(dev);

	write_once(set_gpiopin, tavo_set_gpio_p);
	write_once(get_gpiopin, tavo_get_gpio_p);
	write_once(kelo_i2c_xfer, i2c_xfer_p);
	write_once(dev->wdt_tog, 0);
	write_once(dev->wdt_flag, 0);
	write_once(dev->kelo_wdt_mcu_on, 0);
	write_once(dev->kelo_wdt_prior, 0);
	write_once(dev->kelo_pin_levels, 0ul);
	write_once(dev->kelo_wdt_owned, 0);
	write_once(dev->kelo_pin_out, 0ul);

	kelo_pin_set_level(dev, kelo_pin_of_line(kelo_line_5), 1);
	kelo_pin_set_level(dev, kelo_pin_of_line(kelo_line_ready), 0);
	kelo_pin_set_level(dev, kelo_pin_kick, 1);

	kelo_os_init_delayed_work(&dev->work, kelo_work);
	/* Publishes the operations and the work item to the commands. */
	kelo_os_store_release(&dev->kelo_state, kelo_bound);
	kelo_count_bound(1);
	kelo_os_schedule_delayed_work(&dev->work, kelo_tick_ms);

	kelo_os_mutex_lock(&dev->kelo_lock);
	get_mcu_info(dev);
	kelo_board_unlock(dev);

	/* The board works without its faces: a failure is logged, bind goes on. */
	if (int err = kelo_os_faces_add(dev, kelo_pin_names, KELO_PIO_COUNT, KELO_PIN_KICK))
		kelo_os_printk("<3>kelo-z7-r10: gpio_chip or watchdog device not registered: %d\n",
			       err);
	kelo_os_mutex_unlock(&dev->kelo_bind_lock);
	return 0;
}

/*
 * Unbind: on return no tick is pending or running for the board, no
 * command of it is in the library, and new ones are refused. Returns 0.
 */
int kelo_z7_r10_remove(struct cx25821_dev *dev, int dev_count)
{
	(void)dev_count;
	if (kelo_os_load_acquire(&dev->kelo_state) == kelo_never_bound)
		return 0;
	kelo_os_mutex_lock(&dev->kelo_bind_lock);
	kelo_unbind_locked(dev);
	kelo_os_mutex_unlock(&dev->kelo_bind_lock);
	return 0;
}

/* ---- load and unload ---- */

int tavo_lib_init(void)
{
	kelo_os_printk("Build TAVO_LIB %s %s", KELO_BUILD_DATE, KELO_BUILD_TIME);
#if !defined(KELO_VERSION_MAJOR) || !defined(KELO_VERSION_MINOR) || !defined(KELO_VERSION_PATCH)
#error "the build defines KELO_VERSION_MAJOR, _MINOR and _PATCH from debian/changelog"
#endif
	kelo_os_printk("<6>kelo-z7 r10 tavo lib version %d.%d.%d loaded\n", KELO_VERSION_MAJOR,
		       KELO_VERSION_MINOR, KELO_VERSION_PATCH);
	return 0;
}

/*
 * Unload. The host links against the library, so it is gone by now; a
 * board it left bound has its tick queued in memory that is being freed,
 * which the warning names.
 */
void tavo_lib_remove(void)
{
	kelo_os_setup_lock();
	int bound = kelo_bound_boards;
	kelo_os_setup_unlock();
	if (bound)
		kelo_os_printk("<4>kelo-z7-r10: unloaded with %d board(s) still bound\n", bound);
	kelo_os_printk("\nkelo-z7-r10: %s", __func__);
}

} // extern "C"
