// SPDX-License-Identifier: GPL-2.0
/*
 * simhost_debugfs.c - what debugfs shows of a simulated board and lets a
 * test change (kelo_simhost_ioctl.h lists the files).
 *
 * A file that shows a record of the board copies it under the lock that
 * guards it and formats the copy after, so that no lock is held, and no
 * interrupt kept off, while seq_file formats text. Waits a writer or a
 * reader may block in are killable.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/stddef.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "kelo_simhost_ioctl.h"
#include "simhost.h"

// Serves a folder of debugfs files for each board, driven by one table that gives every file its
// name, mode and show and write functions. Opening a file hands seq_file the board and table row
// stored for it; reads and writes then go through one dispatcher each, which calls the row's
// function with the board and a pointer to the word the row names. The functions share only the
// board, and each takes the lock that guards what it touches: bank_lock for pins, bus_lock for
// devices, transfers and faults, knob_lock for the knobs, bind_sem for the binding.
// simhost_debugfs_init comes before the first simhost_debugfs_add, simhost_debugfs_exit after the
// last simhost_debugfs_del.
static struct dentry *simhost_dbg_root;

/* ---- what the files show ---- */

static int simhost_record_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	struct cx25821_dev *dev = &b->dev;
	bool bound, has_bus, bus_record;
	u64 last_exit, unbind_begin, unbind_end;
	unsigned long irqflags;
	unsigned int binds;
	int ret;

	// bank_lock is dropped before bind_sem is asked for, because a raw spinlock may not be held
	// across a sleep. The last set-pin exit therefore dates from before any wait for a bind or
	// unbind, and is not one snapshot with the words below.
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	last_exit = b->setpin_last_exit_us;
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);

	ret = down_read_killable(&b->bind_sem);
	if (ret)
		return ret;
	bound = b->bound;
	has_bus = b->has_bus;
	binds = b->binds;
	// The pointer collapses to 0 or 1, so no kernel address is shown. It tells whether the device
	// record holds a bus now, while has_bus tells what the next bind will do, so the two can
	// differ.
	bus_record = dev->i2c_bus_ptr;
	unbind_begin = b->unbind_begin_us;
	unbind_end = b->unbind_end_us;
	up_read(&b->bind_sem);

	seq_printf(s, "bound=%d\nhas_bus=%d\nbinds=%u\n", bound, has_bus, binds);
	seq_printf(s, "bus_record=%d\n", bus_record);
	seq_printf(s, "unbind_begin_us=%llu\nunbind_end_us=%llu\n", unbind_begin,
		   unbind_end);
	// None of the locks taken above covers these words, so READ_ONCE makes each a single load; the
	// two may still come from different moments.
	seq_printf(s, "wdt_flag=%d\nwdt_tog=%d\n", READ_ONCE(dev->wdt_flag),
		   READ_ONCE(dev->wdt_tog));
	seq_printf(s, "version=%u\nreversion=%u\ncard_id=%u\nboard_id=%u\n",
		   dev->mcu_info.version, dev->mcu_info.reversion,
		   dev->mcu_info.card_id, dev->mcu_info.board_id);
	seq_printf(s, "client_flags=0x%x\nclient_addr=0x%x\ni2c_period=0x%x\n",
		   READ_ONCE(b->bus.i2c_client.flags), b->bus.i2c_client.addr,
		   READ_ONCE(b->bus.i2c_period));
	seq_printf(s, "i2c_adapter=%d\ngpio_label=%s\n", b->adap.nr, b->label);
	seq_printf(s, "in_setpin=%d\nsetpin_last_exit_us=%llu\n",
		   atomic_read(&b->in_setpin), last_exit);
	seq_printf(s, "calls_unbound=%d\n", atomic_read(&b->calls_unbound));
	return 0;
}

static int simhost_pins_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	struct simhost_pin_event *e;
	unsigned long irqflags;
	u64 i, kept;

	// Room for the fullest history is allocated up front: the count is known only under bank_lock,
	// where a GFP_KERNEL allocation may not sleep. The copy loop relies on the model never keeping
	// more than SIMHOST_PINS_KEPT events.
	e = kvmalloc_array(SIMHOST_PINS_KEPT, sizeof(*e), GFP_KERNEL);
	if (!e)
		return -ENOMEM;
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	kept = simhost_model_pin_events_kept(b->model);
	for (i = 0; i < kept; i++)
		simhost_model_pin_event(b->model, i, &e[i]);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);

	for (i = 0; i < kept; i++)
		seq_printf(s, "%llu %llu %d %d\n", e[i].seq, e[i].time_us,
			   e[i].line, e[i].level);
	kvfree(e);
	return 0;
}

static void simhost_hex(struct seq_file *s, const u8 *data, int n)
{
	int i;

	// An empty message still yields a visible field, which keeps the line easy to split: no bytes
	// print as "-", the bytes 0x01 0xa0 as "01a0".
	if (n <= 0)
		seq_puts(s, "-");
	for (i = 0; i < n; i++)
		seq_printf(s, "%02x", data[i]);
}

static void simhost_xfer_line(struct seq_file *s, const struct simhost_xfer *x)
{
	int m, n;

	seq_printf(s, "t=%llu cf=0x%x period=0x%x num=%d result=%d", x->time_us,
		   x->client_flags, x->period, x->num, x->result);
	// num is logged as the caller gave it and may exceed the messages the log has room for, so the
	// loop stops at whichever is smaller.
	for (m = 0; m < x->num && m < SIMHOST_XFER_MSGS; m++) {
		// A read shows only the bytes that arrived, a write all it sent. A read of 4 bytes from
		// address 0x44 that got 01 a0 prints as "m=44,1,4,2,01a0".
		n = (x->msgs[m].flags & I2C_M_RD) ? x->msgs[m].delivered
						  : x->msgs[m].len;
		seq_printf(s, " m=%02x,%u,%u,%u,", x->msgs[m].addr,
			   x->msgs[m].flags, x->msgs[m].len, x->msgs[m].delivered);
		// Only the first SIMHOST_XFER_BYTES of a message are dumped; len and delivered are printed
		// uncut, so a longer message can be told from its short dump.
		simhost_hex(s, x->msgs[m].data, min(n, SIMHOST_XFER_BYTES));
	}
	seq_putc(s, '\n');
}

static int simhost_xfers_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	struct simhost_xfer *x;
	u64 i, kept;
	int ret;

	x = kvmalloc_array(SIMHOST_XFERS_KEPT, sizeof(*x), GFP_KERNEL);
	if (!x)
		return -ENOMEM;
	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		goto out;
	kept = simhost_model_xfers_kept(b->model);
	for (i = 0; i < kept; i++)
		simhost_model_xfer(b->model, i, &x[i]);
	mutex_unlock(&b->bus_lock);

	for (i = 0; i < kept; i++)
		simhost_xfer_line(s, &x[i]);
// Reached with ret 0 after a full listing, or with the error of a killed wait, when nothing was
// copied; the buffer is freed either way.
out:
	kvfree(x);
	return ret;
}

static int simhost_mcu_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	struct simhost_mcu mcu;
	int ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	simhost_model_mcu(b->model, &mcu);
	mutex_unlock(&b->bus_lock);

	seq_printf(s, "wdt_on=%d\nwdt_commands=%d\n", mcu.wdt_on, mcu.wdt_commands);
	seq_printf(s, "request_pending=%d\nrequest_reg=0x%x\nreply_delay_us=%llu\n",
		   mcu.request_pending, mcu.request_reg, mcu.reply_delay_us);
	seq_printf(s, "reg10=0x%x\nreg11=0x%x\nreg12=0x%x\n", mcu.reg10,
		   mcu.reg11, mcu.reg12);
	return 0;
}

static int simhost_regs_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	u16 regs[SIMHOST_REGS_KEPT];
	u32 values[SIMHOST_REGS_KEPT];
	int i, n, ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	n = 0;
	// The bound is tested before the call, so the model never fills an entry past the arrays. A
	// false return ends the loop before n moves, leaving n as the number of filled pairs.
	while (n < SIMHOST_REGS_KEPT &&
	       simhost_model_reg_at(b->model, n, &regs[n], &values[n]))
		n++;
	mutex_unlock(&b->bus_lock);

	for (i = 0; i < n; i++)
		seq_printf(s, "0x%04x 0x%08x\n", regs[i], values[i]);
	return 0;
}

static int simhost_faults_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	struct simhost_fault f[SIMHOST_FAULTS_KEPT];
	int i, n, ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	// The call is not told the array's size, so f must have room for SIMHOST_FAULTS_KEPT entries.
	n = simhost_model_faults(b->model, f);
	mutex_unlock(&b->bus_lock);

	// The fields come in the order simhost_faults_write parses them, and its %x accepts the 0x
	// prefix.
	for (i = 0; i < n; i++)
		seq_printf(s, "%s 0x%02x %d %d\n", simhost_fault_name(f[i].kind),
			   f[i].addr7, f[i].param, f[i].skip);
	return 0;
}

static int simhost_levels_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	seq_printf(s, "0x%08x\n", simhost_levels(b));
	return 0;
}

static int simhost_setpin_delay_ms_show(struct seq_file *s, struct simhost_board *b,
					void *word)
{
	unsigned long irqflags;
	u32 ms;

	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	ms = b->setpin_delay_ms;
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	seq_printf(s, "%u\n", ms);
	return 0;
}

/* ---- what writing to them does ---- */

/* A debugfs write as a NUL-terminated line; returns its length or -errno. */
static ssize_t simhost_get_line(char *line, size_t size, const char __user *ubuf,
				size_t count)
{
	// One byte is kept for the terminator: with a 64-byte line, 63 bytes are accepted and 64 are
	// refused rather than cut, so half a command is never carried out.
	if (count >= size)
		return -EINVAL;
	if (copy_from_user(line, ubuf, count))
		return -EFAULT;
	line[count] = '\0';
	return count;
}

/* A write of anything empties the set-pin history. */
static ssize_t simhost_pins_write(struct simhost_board *b, void *word,
				  const char __user *ubuf, size_t count)
{
	unsigned long irqflags;

	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	simhost_model_clear_pins(b->model);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	// Returning count reports the whole write as taken; a smaller number would make most writers
	// send the rest again.
	return count;
}

/* A write of anything empties the transfer log. */
static ssize_t simhost_xfers_write(struct simhost_board *b, void *word,
				   const char __user *ubuf, size_t count)
{
	int ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	simhost_model_clear_xfers(b->model);
	mutex_unlock(&b->bus_lock);
	return count;
}

static ssize_t simhost_levels_write(struct simhost_board *b, void *word,
				    const char __user *ubuf, size_t count)
{
	unsigned long irqflags;
	u32 levels;
	int ret;

	// Base 0 lets the prefix choose: "0x10" is sixteen, "10" is ten. The user copy can fault and
	// sleep, so it is finished before the raw spinlock is taken.
	ret = kstrtou32_from_user(ubuf, count, 0, &levels);
	if (ret)
		return ret;
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	simhost_model_set_levels(b->model, levels);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	return count;
}

static ssize_t simhost_regs_write(struct simhost_board *b, void *word,
				  const char __user *ubuf, size_t count)
{
	unsigned int reg, value;
	char line[64];
	ssize_t ret;

	ret = simhost_get_line(line, sizeof(line), ubuf, count);
	if (ret < 0)
		return ret;
	// Both numbers are hexadecimal with or without a prefix: "10 20" sets register 0x10 to 0x20.
	// Register numbers are 16 bits wide, so a larger one is refused instead of being truncated
	// onto another register.
	if (sscanf(line, "%x %x", &reg, &value) != 2 || reg > 0xffff)
		return -EINVAL;
	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	simhost_model_reg_write(b->model, reg, value);
	mutex_unlock(&b->bus_lock);
	return count;
}

/*
 * "<kind> <addr7> <param> [<skip>]" adds a fault, "clear" removes them all.
 * An unknown kind, or a parameter or skip out of range, is -EINVAL.
 */
static ssize_t simhost_faults_write(struct simhost_board *b, void *word,
				    const char __user *ubuf, size_t count)
{
	int kind, param = 0, skip = 0, fields;
	unsigned int addr = 0;
	char line[64], name[16];
	ssize_t ret;

	ret = simhost_get_line(line, sizeof(line), ubuf, count);
	if (ret < 0)
		return ret;
	// sysfs_streq ignores a trailing newline, so the output of echo matches. The word has to be
	// caught here, since as a fault line it would fail for having too few fields.
	if (sysfs_streq(line, "clear")) {
		ret = mutex_lock_killable(&b->bus_lock);
		if (ret)
			return ret;
		simhost_model_clear_faults(b->model);
		mutex_unlock(&b->bus_lock);
		return count;
	}
	// The width 15 leaves room for the terminator in name. A line of three fields leaves skip at
	// its initial 0.
	fields = sscanf(line, "%15s %x %d %d", name, &addr, &param, &skip);
	if (fields < 3 || addr > 0xffff)
		return -EINVAL;
	kind = simhost_fault_kind(name);
	if (kind < 0 || !simhost_fault_ok(kind, param, skip))
		return -EINVAL;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	ret = simhost_model_add_fault(b->model, kind, addr, param, skip);
	mutex_unlock(&b->bus_lock);
	// The kind, address and bounds have been checked by now, so whatever failure the model still
	// reports is given to the writer as -ENOSPC.
	return ret ? -ENOSPC : count;
}

static ssize_t simhost_setpin_delay_ms_write(struct simhost_board *b, void *word,
					     const char __user *ubuf, size_t count)
{
	unsigned long irqflags;
	u32 ms;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 0, &ms);
	if (ret)
		return ret;
	// 3000 is accepted and 3001 refused, with the old delay kept; the transfer delay is clamped
	// instead.
	if (ms > KELO_SIMHOST_SETPIN_DELAY_MAX_MS)
		return -EINVAL;
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	b->setpin_delay_ms = ms;
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	return count;
}

/* A yes/no knob (simhost.h), shown and set under knob_lock. */
static int simhost_knob_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	bool v;

	spin_lock(&b->knob_lock);
	// The cast trusts the table: a row using this show and write pair must name a bool that
	// knob_lock guards.
	v = *(bool *)word;
	spin_unlock(&b->knob_lock);
	seq_puts(s, v ? "Y\n" : "N\n");
	return 0;
}

static ssize_t simhost_knob_write(struct simhost_board *b, void *word,
				  const char __user *ubuf, size_t count)
{
	bool v;
	int ret;

	// Parsed into a local first, so text that is not a yes or no leaves the knob as it was.
	ret = kstrtobool_from_user(ubuf, count, &v);
	if (ret)
		return ret;
	spin_lock(&b->knob_lock);
	*(bool *)word = v;
	spin_unlock(&b->knob_lock);
	return count;
}

static int simhost_xfer_delay_us_show(struct seq_file *s, struct simhost_board *b,
				      void *word)
{
	seq_printf(s, "%u\n", simhost_knobs(b).xfer_delay_us);
	return 0;
}

/* A delay above the bound is taken as the bound. */
static ssize_t simhost_xfer_delay_us_write(struct simhost_board *b, void *word,
					   const char __user *ubuf, size_t count)
{
	u32 us;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 0, &us);
	if (ret)
		return ret;
	spin_lock(&b->knob_lock);
	// Writing 250000 stores 100000 and still succeeds; reading the file back shows the value in
	// force.
	b->knobs.xfer_delay_us = min(us, KELO_SIMHOST_XFER_DELAY_MAX_US);
	spin_unlock(&b->knob_lock);
	return count;
}

/* ---- the files ---- */

/*
 * The files of a board, one row each, in the order they are made. A new
 * file is a row: its name and mode, what reading it shows and what writing
 * it does (NULL for none), and where the row names a word of the board
 * (the yes/no rows), that word's offset, which show and write get as
 * word. Files of the binding (bound, has_bus, forward_unbound,
 * zero_record) are simhost_main.c's.
 */
struct simhost_dbg_knob {
	const char *name;
	umode_t mode;
	simhost_show_fn *show;
	simhost_write_fn *write;
	// Rows that name no word leave this 0, so their functions get the address of the board itself,
	// not NULL, and must ignore it.
	size_t word;
};

// offsetof also takes a nested member, which is how rows reach into knobs.
#define SIMHOST_WORD(field)	offsetof(struct simhost_board, field)

static const struct simhost_dbg_knob simhost_dbg_knobs[] = {
	{ "record", 0444, simhost_record_show, NULL },
	{ "pins", 0644, simhost_pins_show, simhost_pins_write },
	{ "xfers", 0644, simhost_xfers_show, simhost_xfers_write },
	{ "mcu", 0444, simhost_mcu_show, NULL },
	{ "regs", 0644, simhost_regs_show, simhost_regs_write },
	{ "faults", 0644, simhost_faults_show, simhost_faults_write },
	{ "levels", 0644, simhost_levels_show, simhost_levels_write },
	{ "bound", 0644, simhost_bound_show, simhost_bound_write },
	{ "has_bus", 0644, simhost_bind_word_show, simhost_bind_word_write,
	  SIMHOST_WORD(has_bus) },
	{ "forward_unbound", 0644, simhost_bind_word_show, simhost_bind_word_write,
	  SIMHOST_WORD(forward_unbound) },
	{ "zero_record", 0200, NULL, simhost_zero_record_write },
	{ "setpin_delay_ms", 0644, simhost_setpin_delay_ms_show, simhost_setpin_delay_ms_write },
	{ "ioctl_unserialised", 0644, simhost_knob_show, simhost_knob_write,
	  SIMHOST_WORD(knobs.ioctl_unserialised) },
	{ "lock_cycle", 0644, simhost_knob_show, simhost_knob_write,
	  SIMHOST_WORD(knobs.lock_cycle) },
	{ "xfer_delay_us", 0644, simhost_xfer_delay_us_show, simhost_xfer_delay_us_write },
};

static void *simhost_dbg_word(const struct simhost_dbg_file *f)
{
	return (char *)f->board + f->knob->word;
}

static int simhost_dbg_show(struct seq_file *s, void *unused)
{
	const struct simhost_dbg_file *f = s->private;

	/* A file that is only written cannot be read, as without a read operation. */
	if (!f->knob->show)
		return -EINVAL;
	return f->knob->show(s, f->board, simhost_dbg_word(f));
}

static int simhost_dbg_open(struct inode *inode, struct file *file)
{
	// seq_file runs the show function again with a larger buffer when the text does not fit, so
	// show functions must be repeatable and change nothing on the board. Each run takes a fresh
	// copy.
	return single_open(file, simhost_dbg_show, inode->i_private);
}

static ssize_t simhost_dbg_write(struct file *file, const char __user *ubuf,
				 size_t count, loff_t *ppos)
{
	// single_open sets up the seq_file for a write-only open too, so the board and row are found
	// here whatever the open mode.
	const struct simhost_dbg_file *f = ((struct seq_file *)file->private_data)->private;

	// The mode bits alone do not keep a privileged process from opening a read-only file for
	// writing, so a row without a write function is refused here.
	if (!f->knob->write)
		return -EINVAL;
	return f->knob->write(f->board, simhost_dbg_word(f), ubuf, count);
}

// single_release has to pair with single_open, as it also frees the operations that single_open
// allocated.
static const struct file_operations simhost_dbg_fops = {
	.owner = THIS_MODULE,
	.open = simhost_dbg_open,
	.read = seq_read,
	.write = simhost_dbg_write,
	.llseek = seq_lseek,
	.release = single_release,
};

void simhost_debugfs_add(struct simhost_board *b)
{
	char dir[16];
	size_t i;

	// dbg_files has a fixed size because its header cannot see the table; a table grown past it
	// stops the build instead of overrunning the board.
	BUILD_BUG_ON(ARRAY_SIZE(simhost_dbg_knobs) > SIMHOST_DBG_FILES);
	snprintf(dir, sizeof(dir), "board%d", b->index);
	// The result is not checked: debugfs calls accept an error pointer as parent and then create
	// nothing, so a board works without its files.
	b->dbg = debugfs_create_dir(dir, simhost_dbg_root);
	for (i = 0; i < ARRAY_SIZE(simhost_dbg_knobs); i++) {
		// Both members are set before the file is created, because it can be opened at once. The
		// entry lives in the board, which must outlast the file.
		b->dbg_files[i].board = b;
		b->dbg_files[i].knob = &simhost_dbg_knobs[i];
		debugfs_create_file(simhost_dbg_knobs[i].name, simhost_dbg_knobs[i].mode,
				    b->dbg, &b->dbg_files[i], &simhost_dbg_fops);
	}
}

void simhost_debugfs_del(struct simhost_board *b)
{
	// Removal waits for reads and writes already running in these files, so the caller must not
	// hold a lock they may be waiting for, and the board must stay valid until this returns.
	debugfs_remove_recursive(b->dbg);
}

void simhost_debugfs_init(void)
{
	// The name must match the last part of KELO_SIMHOST_DEBUGFS, the path user space opens.
	simhost_dbg_root = debugfs_create_dir("kelo_simhost", NULL);
}

void simhost_debugfs_exit(void)
{
	// Any board folder still present would go too, leaving that board's dbg pointer stale for a
	// later simhost_debugfs_del.
	debugfs_remove_recursive(simhost_dbg_root);
}
