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
#include <linux/string.h>
#include <linux/uaccess.h>

#include "kelo_simhost_ioctl.h"
#include "simhost.h"

// Gives each simulated board a debugfs folder whose files show its state and let a test change it
// while the library runs. Opening a file attaches the board to it, and the show functions and
// writers fetch it from there. The state is split among bank_lock, bus_lock, bind_sem and
// knob_lock; no function here holds two of them at once. Writers that take a value parse and check
// it before locking, so bad input changes nothing. simhost_debugfs_init must run before a board is
// added, and a board's folder must go before the board is freed.
static struct dentry *simhost_dbg_root;

/* ---- what the files show ---- */

static int simhost_record_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct cx25821_dev *dev = &b->dev;
	bool bound, has_bus, bus_record;
	u64 last_exit, unbind_begin, unbind_end;
	unsigned long irqflags;
	unsigned int binds;
	int ret;

	// Taken and dropped before bind_sem, since waiting for a semaphore may sleep and that is not
	// allowed under a raw spinlock.
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	last_exit = b->setpin_last_exit_us;
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);

	// Bind and unbind hold this for writing, so a read waits for one under way to finish, and the
	// two unbind times copied below belong to the same unbind.
	ret = down_read_killable(&b->bind_sem);
	if (ret)
		return ret;
	bound = b->bound;
	has_bus = b->has_bus;
	binds = b->binds;
	// Keeps only whether the pointer is set. It can differ from has_bus, which takes effect at the
	// next bind.
	bus_record = dev->i2c_bus_ptr;
	unbind_begin = b->unbind_begin_us;
	unbind_end = b->unbind_end_us;
	up_read(&b->bind_sem);

	seq_printf(s, "bound=%d\nhas_bus=%d\nbinds=%u\n", bound, has_bus, binds);
	seq_printf(s, "bus_record=%d\n", bus_record);
	seq_printf(s, "unbind_begin_us=%llu\nunbind_end_us=%llu\n", unbind_begin,
		   unbind_end);
	// Read without a lock the library would share, so each word is current when printed, but the
	// pair need not match.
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

static int simhost_pins_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct simhost_pin_event *e;
	unsigned long irqflags;
	u64 i, kept;

	// Allocated before bank_lock is taken, because GFP_KERNEL may sleep. The copy loop relies on
	// the model never reporting more than SIMHOST_PINS_KEPT events.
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

// Prints n bytes as hex digits without separators: 0x0a 0xff becomes "0aff". With nothing to print
// it writes "-", so that the field is never empty for whoever splits the line.
static void simhost_hex(struct seq_file *s, const u8 *data, int n)
{
	int i;

	if (n <= 0)
		seq_puts(s, "-");
	for (i = 0; i < n; i++)
		seq_printf(s, "%02x", data[i]);
}

// One transfer per line: its own fields, then one " m=" group per recorded message holding
// address, flags, length, bytes delivered and data.
static void simhost_xfer_line(struct seq_file *s, const struct simhost_xfer *x)
{
	int m, n;

	seq_printf(s, "t=%llu cf=0x%x period=0x%x num=%d result=%d", x->time_us,
		   x->client_flags, x->period, x->num, x->result);
	// num is printed above as logged, but the record has room for SIMHOST_XFER_MSGS messages only,
	// so a longer transfer shows fewer groups than its num.
	for (m = 0; m < x->num && m < SIMHOST_XFER_MSGS; m++) {
		// A read shows the bytes that arrived, a write the bytes sent. A 4-byte read from 0x44
		// that delivered 2 gives " m=44,1,4,2," and four hex digits.
		n = (x->msgs[m].flags & I2C_M_RD) ? x->msgs[m].delivered
						  : x->msgs[m].len;
		seq_printf(s, " m=%02x,%u,%u,%u,", x->msgs[m].addr,
			   x->msgs[m].flags, x->msgs[m].len, x->msgs[m].delivered);
		// The record holds at most SIMHOST_XFER_BYTES of each message; the length printed before
		// it stays the full one.
		simhost_hex(s, x->msgs[m].data, min(n, SIMHOST_XFER_BYTES));
	}
	seq_putc(s, '\n');
}

static int simhost_xfers_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct simhost_xfer *x;
	u64 i, kept;
	int ret;

	x = kvmalloc_array(SIMHOST_XFERS_KEPT, sizeof(*x), GFP_KERNEL);
	if (!x)
		return -ENOMEM;
	// A transfer holds bus_lock while the model carries it out, so the copy never contains a
	// half-logged one. If the wait is killed, ret carries the error past the formatting to the
	// common kvfree.
	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		goto out;
	kept = simhost_model_xfers_kept(b->model);
	for (i = 0; i < kept; i++)
		simhost_model_xfer(b->model, i, &x[i]);
	mutex_unlock(&b->bus_lock);

	for (i = 0; i < kept; i++)
		simhost_xfer_line(s, &x[i]);
out:
	kvfree(x);
	return ret;
}

static int simhost_mcu_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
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

static int simhost_regs_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	u16 regs[SIMHOST_REGS_KEPT];
	u32 values[SIMHOST_REGS_KEPT];
	int i, n, ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	n = 0;
	// The bound is tested first, so the addresses of regs[n] and values[n] are formed only for
	// entries that exist. With three registers in the model, indexes 0 to 2 succeed, 3 fails and n
	// ends as 3.
	while (n < SIMHOST_REGS_KEPT &&
	       simhost_model_reg_at(b->model, n, &regs[n], &values[n]))
		n++;
	mutex_unlock(&b->bus_lock);

	for (i = 0; i < n; i++)
		seq_printf(s, "0x%04x 0x%08x\n", regs[i], values[i]);
	return 0;
}

static int simhost_faults_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct simhost_fault f[SIMHOST_FAULTS_KEPT];
	int i, n, ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	// The model is not told the array's size; f must have room for SIMHOST_FAULTS_KEPT entries.
	n = simhost_model_faults(b->model, f);
	mutex_unlock(&b->bus_lock);

	// Prints the fields in the order, and the address in the base, that simhost_faults_write reads
	// them.
	for (i = 0; i < n; i++)
		seq_printf(s, "%s 0x%02x %d %d\n", simhost_fault_name(f[i].kind),
			   f[i].addr7, f[i].param, f[i].skip);
	return 0;
}

static int simhost_levels_show(struct seq_file *s, void *unused)
{
	// simhost_levels takes bank_lock itself, so calling it with that lock held would deadlock.
	seq_printf(s, "0x%08x\n", simhost_levels(s->private));
	return 0;
}

static int simhost_bound_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	bool bound;
	int ret;

	ret = down_read_killable(&b->bind_sem);
	if (ret)
		return ret;
	bound = b->bound;
	up_read(&b->bind_sem);
	seq_printf(s, "%d\n", bound);
	return 0;
}

static int simhost_setpin_delay_ms_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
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
	// Leaves room for the terminator: a 64-byte buffer takes at most 63 bytes. A longer write is
	// refused whole, not cut short.
	if (count >= size)
		return -EINVAL;
	if (copy_from_user(line, ubuf, count))
		return -EFAULT;
	line[count] = '\0';
	return count;
}

// Valid only for files opened through single_open, which puts a seq_file in private_data.
// zero_record uses simple_open and has the board there directly.
static struct simhost_board *simhost_file_board(struct file *file)
{
	return ((struct seq_file *)file->private_data)->private;
}

/* A write of anything empties the set-pin history. */
static ssize_t simhost_pins_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	unsigned long irqflags;

	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	simhost_model_clear_pins(b->model);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	return count;
}

/* A write of anything empties the transfer log. */
static ssize_t simhost_xfers_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	int ret;

	ret = mutex_lock_killable(&b->bus_lock);
	if (ret)
		return ret;
	simhost_model_clear_xfers(b->model);
	mutex_unlock(&b->bus_lock);
	return count;
}

static ssize_t simhost_levels_write(struct file *file, const char __user *ubuf,
				    size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	unsigned long irqflags;
	u32 levels;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 0, &levels);
	if (ret)
		return ret;
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	simhost_model_set_levels(b->model, levels);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	return count;
}

// Sets one register from "<reg> <value>", both hexadecimal with or without 0x: "11 501" stores
// 0x501 in register 0x11. Only the first pair is read, so several registers need several writes.
static ssize_t simhost_regs_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	unsigned int reg, value;
	char line[64];
	ssize_t ret;

	ret = simhost_get_line(line, sizeof(line), ubuf, count);
	if (ret < 0)
		return ret;
	// Register numbers are 16 bits wide, as regs_show keeps them; a larger one is refused here.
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
static ssize_t simhost_faults_write(struct file *file, const char __user *ubuf,
				    size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	int kind, param = 0, skip = 0, fields;
	unsigned int addr = 0;
	char line[64], name[16];
	ssize_t ret;

	ret = simhost_get_line(line, sizeof(line), ubuf, count);
	if (ret < 0)
		return ret;
	// sysfs_streq ignores a trailing newline, so the output of a plain echo matches too.
	if (sysfs_streq(line, "clear")) {
		ret = mutex_lock_killable(&b->bus_lock);
		if (ret)
			return ret;
		simhost_model_clear_faults(b->model);
		mutex_unlock(&b->bus_lock);
		return count;
	}
	// The width 15 keeps the kind and its terminator inside name[16]. The address is hexadecimal,
	// param and skip are decimal: "<kind> 44 2" gives address 0x44, param 2 and, with three fields
	// matched, the preset skip of 0.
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
	// The arguments were checked above, so whatever failure the model reports here is passed on as
	// a full fault table.
	return ret ? -ENOSPC : count;
}

/* 1 binds a board that is not bound, 0 unbinds a bound one; else -EBUSY. */
static ssize_t simhost_bound_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	bool want;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &want);
	if (ret)
		return ret;
	// Runs the library's bind or unbind in the writing process and returns when it is done.
	// simhost_set_bound takes bind_sem itself, so it must not be held here.
	ret = simhost_set_bound(simhost_file_board(file), want);
	return ret ? ret : count;
}

static ssize_t simhost_setpin_delay_ms_write(struct file *file,
					     const char __user *ubuf,
					     size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	unsigned long irqflags;
	u32 ms;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 0, &ms);
	if (ret)
		return ret;
	// Too long a delay is refused, unlike in xfer_delay_us, which caps it.
	if (ms > KELO_SIMHOST_SETPIN_DELAY_MAX_MS)
		return -EINVAL;
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	// simhost_set_gpio copies the delay under the same lock before it sleeps, so a call already
	// sleeping keeps the old value.
	b->setpin_delay_ms = ms;
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	return count;
}

/*
 * A yes/no word of the board that bind and the ioctl read under bind_sem,
 * shown and written under it too, as debugfs shows and takes a bool.
 */
static int simhost_bind_word_show(struct seq_file *s, const bool *word)
{
	struct simhost_board *b = s->private;
	bool v;
	int ret;

	ret = down_read_killable(&b->bind_sem);
	if (ret)
		return ret;
	v = *word;
	up_read(&b->bind_sem);
	seq_puts(s, v ? "Y\n" : "N\n");
	return 0;
}

static ssize_t simhost_bind_word_write(struct simhost_board *b, bool *word,
				       const char __user *ubuf, size_t count)
{
	bool v;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &v);
	if (ret)
		return ret;
	// Waits for the commands that hold bind_sem for reading, so none of them sees the word change
	// halfway.
	ret = down_write_killable(&b->bind_sem);
	if (ret)
		return ret;
	*word = v;
	up_write(&b->bind_sem);
	return count;
}

static int simhost_has_bus_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;

	return simhost_bind_word_show(s, &b->has_bus);
}

// Takes effect at the next bind, which chooses i2c_bus_ptr from it; a board already bound keeps
// its pointer.
static ssize_t simhost_has_bus_write(struct file *file, const char __user *ubuf,
				     size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);

	return simhost_bind_word_write(b, &b->has_bus, ubuf, count);
}

static int simhost_forward_unbound_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;

	return simhost_bind_word_show(s, &b->forward_unbound);
}

static ssize_t simhost_forward_unbound_write(struct file *file,
					     const char __user *ubuf,
					     size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);

	return simhost_bind_word_write(b, &b->forward_unbound, ubuf, count);
}

/* A yes/no knob (simhost.h), shown and set under knob_lock. */
static int simhost_knob_show(struct seq_file *s, const bool *knob)
{
	struct simhost_board *b = s->private;
	bool v;

	spin_lock(&b->knob_lock);
	v = *knob;
	spin_unlock(&b->knob_lock);
	seq_puts(s, v ? "Y\n" : "N\n");
	return 0;
}

static ssize_t simhost_knob_write(struct simhost_board *b, bool *knob,
				  const char __user *ubuf, size_t count)
{
	bool v;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &v);
	if (ret)
		return ret;
	// The value is already copied from user space, which may sleep and so cannot be done under a
	// spinlock.
	spin_lock(&b->knob_lock);
	*knob = v;
	spin_unlock(&b->knob_lock);
	return count;
}

static int simhost_ioctl_unserialised_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;

	return simhost_knob_show(s, &b->knobs.ioctl_unserialised);
}

// Decides for commands that start later; one already waiting for bind_sem goes on as a serialised
// command.
static ssize_t simhost_ioctl_unserialised_write(struct file *file,
						const char __user *ubuf,
						size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);

	return simhost_knob_write(b, &b->knobs.ioctl_unserialised, ubuf, count);
}

static int simhost_lock_cycle_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;

	return simhost_knob_show(s, &b->knobs.lock_cycle);
}

// The ioctl and the transfer path each sample this knob once per call, so a change in the middle
// of a call cannot unbalance cycle_lock.
static ssize_t simhost_lock_cycle_write(struct file *file,
					const char __user *ubuf,
					size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);

	return simhost_knob_write(b, &b->knobs.lock_cycle, ubuf, count);
}

static int simhost_xfer_delay_us_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;

	seq_printf(s, "%u\n", simhost_knobs(b).xfer_delay_us);
	return 0;
}

/* A delay above the bound is taken as the bound. */
static ssize_t simhost_xfer_delay_us_write(struct file *file,
					   const char __user *ubuf,
					   size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	u32 us;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 0, &us);
	if (ret)
		return ret;
	spin_lock(&b->knob_lock);
	b->knobs.xfer_delay_us = min(us, KELO_SIMHOST_XFER_DELAY_MAX_US);
	spin_unlock(&b->knob_lock);
	return count;
}

/* 1 zero-fills the records of a board that is not bound; -EBUSY while bound. */
static ssize_t simhost_zero_record_write(struct file *file,
					 const char __user *ubuf, size_t count,
					 loff_t *ppos)
{
	unsigned int v;
	int ret;

	ret = kstrtouint_from_user(ubuf, count, 0, &v);
	if (ret)
		return ret;
	// Only 1 is an order to zero the records; 0 is refused, not treated as a no-op.
	if (v != 1)
		return -EINVAL;
	// simple_open stored the inode's private pointer, the board, straight in private_data; there
	// is no seq_file here.
	ret = simhost_zero_records(file->private_data);
	return ret ? ret : count;
}

/* ---- the files ---- */

static const struct file_operations simhost_zero_record_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = simhost_zero_record_write,
	.llseek = noop_llseek,
};

// Defines the open function and file_operations of one readable file; simhost_<name>_show must
// already be defined. single_open hands the board from i_private to the seq_file as its private
// pointer. seq_read calls the show function again with a larger buffer if the text did not fit, so
// a show function must not change the board.
#define SIMHOST_DEBUGFS_FILE(name, writer)					\
static int simhost_##name##_open(struct inode *inode, struct file *file)	\
{										\
	return single_open(file, simhost_##name##_show, inode->i_private);	\
}										\
static const struct file_operations simhost_##name##_fops = {			\
	.owner = THIS_MODULE,							\
	.open = simhost_##name##_open,						\
	.read = seq_read,							\
	.write = writer,							\
	.llseek = seq_lseek,							\
	.release = single_release,						\
}

SIMHOST_DEBUGFS_FILE(record, NULL);
SIMHOST_DEBUGFS_FILE(pins, simhost_pins_write);
SIMHOST_DEBUGFS_FILE(xfers, simhost_xfers_write);
SIMHOST_DEBUGFS_FILE(mcu, NULL);
SIMHOST_DEBUGFS_FILE(regs, simhost_regs_write);
SIMHOST_DEBUGFS_FILE(faults, simhost_faults_write);
SIMHOST_DEBUGFS_FILE(levels, simhost_levels_write);
SIMHOST_DEBUGFS_FILE(bound, simhost_bound_write);
SIMHOST_DEBUGFS_FILE(setpin_delay_ms, simhost_setpin_delay_ms_write);
SIMHOST_DEBUGFS_FILE(has_bus, simhost_has_bus_write);
SIMHOST_DEBUGFS_FILE(forward_unbound, simhost_forward_unbound_write);
SIMHOST_DEBUGFS_FILE(ioctl_unserialised, simhost_ioctl_unserialised_write);
SIMHOST_DEBUGFS_FILE(lock_cycle, simhost_lock_cycle_write);
SIMHOST_DEBUGFS_FILE(xfer_delay_us, simhost_xfer_delay_us_write);

// Every file gets the board as its private pointer, so the board must outlive its folder. Results
// are not checked, as debugfs calls accept an error pointer as parent; the board then merely lacks
// files.
void simhost_debugfs_add(struct simhost_board *b)
{
	char dir[16];

	// Indexes stay below 16, so the longest name, "board15", fits easily.
	snprintf(dir, sizeof(dir), "board%d", b->index);
	b->dbg = debugfs_create_dir(dir, simhost_dbg_root);
	debugfs_create_file("record", 0444, b->dbg, b, &simhost_record_fops);
	debugfs_create_file("pins", 0644, b->dbg, b, &simhost_pins_fops);
	debugfs_create_file("xfers", 0644, b->dbg, b, &simhost_xfers_fops);
	debugfs_create_file("mcu", 0444, b->dbg, b, &simhost_mcu_fops);
	debugfs_create_file("regs", 0644, b->dbg, b, &simhost_regs_fops);
	debugfs_create_file("faults", 0644, b->dbg, b, &simhost_faults_fops);
	debugfs_create_file("levels", 0644, b->dbg, b, &simhost_levels_fops);
	debugfs_create_file("bound", 0644, b->dbg, b, &simhost_bound_fops);
	debugfs_create_file("has_bus", 0644, b->dbg, b, &simhost_has_bus_fops);
	debugfs_create_file("forward_unbound", 0644, b->dbg, b,
			    &simhost_forward_unbound_fops);
	debugfs_create_file("zero_record", 0200, b->dbg, b, &simhost_zero_record_fops);
	debugfs_create_file("setpin_delay_ms", 0644, b->dbg, b,
			    &simhost_setpin_delay_ms_fops);
	debugfs_create_file("ioctl_unserialised", 0644, b->dbg, b,
			    &simhost_ioctl_unserialised_fops);
	debugfs_create_file("lock_cycle", 0644, b->dbg, b, &simhost_lock_cycle_fops);
	debugfs_create_file("xfer_delay_us", 0644, b->dbg, b, &simhost_xfer_delay_us_fops);
}

// Must come before the board is freed: removal waits for file operations under way, and later ones
// on a still open file fail without reaching the board. A board dropped before its files were
// added has a NULL dbg, which debugfs ignores.
void simhost_debugfs_del(struct simhost_board *b)
{
	debugfs_remove_recursive(b->dbg);
}

void simhost_debugfs_init(void)
{
	simhost_dbg_root = debugfs_create_dir("kelo_simhost", NULL);
}

// Called after the boards' own folders are gone, on unload and on a failed load alike.
void simhost_debugfs_exit(void)
{
	debugfs_remove_recursive(simhost_dbg_root);
}
