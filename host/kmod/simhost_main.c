// SPDX-License-Identifier: GPL-2.0
/*
 * simhost_main.c - a simulated host capture driver for the kelo-z7-r10
 * board library, as a kernel module of its own.
 *
 * Each simulated board has zero-filled device and bus records, a board
 * model (host/board, freestanding C++) behind a real i2c_adapter and a real
 * gpio_chip, and a character device /dev/kelo<N> whose ioctl hands the
 * library's commands to kelo_z7_r10_gpio_ioctl. The library reaches the
 * bus through i2c_transfer on that adapter, so the kernel's I2C core,
 * i2c-dev and the i2c-tools see the same bus; gpiolib and the gpiod tools
 * see the same 32 lines as the host's set-pin and read-pins operations.
 * debugfs shows and changes the board (kelo_simhost_ioctl.h lists the files).
 *
 * Every board is bound at load and unbound at unload.
 */
#include <linux/debugfs.h>
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/gpio/driver.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/rwsem.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "cx25821.h"
#include "kelo_simhost_ioctl.h"
#include "simhost_model.h"

#define SIMHOST_MAX_BOARDS	16
#define SIMHOST_LINES		32	/* the bridge's GPIO lines */
#define SIMHOST_REGBLOCK_ADDR	0x44	/* 7-bit address of the register block */
#define SIMHOST_MCU_VERSION	0x0501	/* controller register 0x11: version 1, revision 5 */
#define SIMHOST_BOARD_ID	7	/* controller register 0x10 of board 0; board N has 7 + N */
#define SIMHOST_CARD_ID		3	/* controller register 0x12 of board 0; board N has 3 + N */

static int boards = 1;
module_param(boards, int, 0444);
MODULE_PARM_DESC(boards, "number of simulated boards, 1 to 16 (default 1)");

struct simhost_board {
	struct cx25821_dev dev;		/* the library's view of this board */
	struct cx25821_i2c bus;
	int index;
	char name[16];			/* misc device: kelo<N> */
	char label[24];			/* gpio_chip: kelo_simhost.<N> */
	struct i2c_adapter adap;
	struct gpio_chip chip;
	struct miscdevice misc;
	struct dentry *dbg;

	spinlock_t lock;		/* guards model and setpin_last_exit_us */
	struct simhost_model *model;
	u64 setpin_last_exit_us;
	atomic_t in_setpin;		/* set-pin calls of the library under way */
	u32 setpin_delay_ms;

	/*
	 * Commands hold it for reading, so that they reach the library
	 * concurrently, as from any host; bind and unbind hold it for writing,
	 * so that no command runs for a board that is not bound.
	 */
	struct rw_semaphore bind_sem;
	bool bound;
	bool has_bus;			/* bind sets i2c_bus_ptr (else NULL) */
	bool forward_unbound;		/* commands reach the library while unbound */
	unsigned int binds;
	u64 unbind_begin_us;
	u64 unbind_end_us;
};

static struct simhost_board *simhost_boards[SIMHOST_MAX_BOARDS];
static struct dentry *simhost_dbg_root;

static u64 simhost_now_us(void)
{
	return ktime_to_us(ktime_get());
}

static struct simhost_board *simhost_board_of(struct cx25821_dev *dev)
{
	return container_of(dev, struct simhost_board, dev);
}

static void simhost_drive(struct simhost_board *b, int line, int level)
{
	unsigned long irqflags;
	u64 now = simhost_now_us();

	spin_lock_irqsave(&b->lock, irqflags);
	simhost_model_set_pin(b->model, line, level, now);
	spin_unlock_irqrestore(&b->lock, irqflags);
}

static u32 simhost_levels(struct simhost_board *b)
{
	unsigned long irqflags;
	u32 levels;

	spin_lock_irqsave(&b->lock, irqflags);
	levels = simhost_model_levels(b->model);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return levels;
}

/* ---- the host's operations, as handed to the library at bind ---- */

/* The library's transfers go through the kernel's I2C core like any other. */
static int simhost_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			    int num)
{
	return i2c_transfer(adap, msgs, num);
}

/*
 * Called from the library's tick on the shared workqueue and from commands
 * at once; never unbinds. The optional delay holds a tick inside the host,
 * after the call has been recorded.
 */
static void simhost_set_gpio(struct cx25821_dev *dev, int line, int level)
{
	struct simhost_board *b = simhost_board_of(dev);
	u32 delay_ms = READ_ONCE(b->setpin_delay_ms);
	unsigned long irqflags;

	atomic_inc(&b->in_setpin);
	simhost_drive(b, line, level);
	if (delay_ms)
		msleep(delay_ms);
	spin_lock_irqsave(&b->lock, irqflags);
	b->setpin_last_exit_us = simhost_now_us();
	spin_unlock_irqrestore(&b->lock, irqflags);
	atomic_dec(&b->in_setpin);
}

static u32 simhost_get_gpio(struct cx25821_dev *dev, int line)
{
	return simhost_levels(simhost_board_of(dev));
}

/* ---- the bus: an i2c_adapter whose transfers the board model carries out ---- */

/* Returns num on success, else a negative errno (-ENXIO: no acknowledge). */
static int simhost_master_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			       int num)
{
	struct simhost_board *b = i2c_get_adapdata(adap);
	u16 client_flags = READ_ONCE(b->bus.i2c_client.flags);
	u32 period = READ_ONCE(b->bus.i2c_period);
	u64 now = simhost_now_us();
	unsigned long irqflags;
	int ret;

	spin_lock_irqsave(&b->lock, irqflags);
	ret = simhost_model_transfer(b->model, msgs, num, now, client_flags, period);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return ret;
}

static u32 simhost_functionality(struct i2c_adapter *adap)
{
	return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

static const struct i2c_algorithm simhost_algo = {
	.master_xfer = simhost_master_xfer,
	.functionality = simhost_functionality,
};

/* ---- the lines: a gpio_chip over the same bank as the host's operations ---- */

static int simhost_gpio_get(struct gpio_chip *chip, unsigned int offset)
{
	struct simhost_board *b = gpiochip_get_data(chip);

	return (simhost_levels(b) >> offset) & 1;
}

static void simhost_gpio_set(struct gpio_chip *chip, unsigned int offset,
			     int value)
{
	simhost_drive(gpiochip_get_data(chip), offset, value ? 1 : 0);
}

/* The bank has no direction: every line can be read and driven. */
static int simhost_gpio_direction_input(struct gpio_chip *chip,
					unsigned int offset)
{
	return 0;
}

static int simhost_gpio_direction_output(struct gpio_chip *chip,
					 unsigned int offset, int value)
{
	simhost_gpio_set(chip, offset, value);
	return 0;
}

/* ---- bind and unbind; bind_sem held for writing ---- */

/* The records as a host hands them over for a new board: zero, bar the bus. */
static void simhost_records_init(struct simhost_board *b)
{
	memset(&b->dev, 0, sizeof(b->dev));
	memset(&b->bus, 0, sizeof(b->bus));
	b->bus.i2c_client.addr = SIMHOST_REGBLOCK_ADDR;
	b->bus.i2c_client.adapter = &b->adap;
	b->bus.i2c_period = KELO_SIMHOST_PERIOD;
}

static void simhost_bind(struct simhost_board *b)
{
	b->dev.i2c_bus_ptr = b->has_bus ? &b->bus : NULL;
	kelo_z7_r10_init(&b->dev, boards, simhost_i2c_xfer, simhost_set_gpio,
			 simhost_get_gpio);
	b->bound = true;
	b->binds++;
}

static void simhost_unbind(struct simhost_board *b)
{
	b->unbind_begin_us = simhost_now_us();
	kelo_z7_r10_remove(&b->dev, boards);
	b->unbind_end_us = simhost_now_us();
	b->bound = false;
}

/* ---- the character device ---- */

/* The library's result, or -ENODEV for a board that is not bound. */
static long simhost_ioctl(struct file *file, unsigned int cmd,
			  unsigned long arg)
{
	struct simhost_board *b =
		container_of(file->private_data, struct simhost_board, misc);
	long ret;

	if (cmd == KELO_SIMHOST_NOP)
		return 0;

	down_read(&b->bind_sem);
	if (b->bound || READ_ONCE(b->forward_unbound))
		ret = kelo_z7_r10_gpio_ioctl(&b->dev, file, cmd, arg);
	else
		ret = -ENODEV;
	up_read(&b->bind_sem);
	return ret;
}

static const struct file_operations simhost_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = simhost_ioctl,
	.llseek = noop_llseek,
};

/* ---- debugfs ---- */

static int simhost_record_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct cx25821_dev *dev = &b->dev;
	unsigned long irqflags;
	u64 last_exit;

	spin_lock_irqsave(&b->lock, irqflags);
	last_exit = b->setpin_last_exit_us;
	spin_unlock_irqrestore(&b->lock, irqflags);

	down_read(&b->bind_sem);
	seq_printf(s, "bound=%d\nhas_bus=%d\nbinds=%u\n", b->bound, b->has_bus,
		   b->binds);
	seq_printf(s, "bus_record=%d\n", dev->i2c_bus_ptr != NULL);
	seq_printf(s, "unbind_begin_us=%llu\nunbind_end_us=%llu\n",
		   b->unbind_begin_us, b->unbind_end_us);
	up_read(&b->bind_sem);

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
	return 0;
}

static int simhost_pins_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct simhost_pin_event e;
	unsigned long irqflags;
	u64 i, kept;

	spin_lock_irqsave(&b->lock, irqflags);
	kept = simhost_model_pin_events_kept(b->model);
	for (i = 0; i < kept; i++) {
		simhost_model_pin_event(b->model, i, &e);
		seq_printf(s, "%llu %llu %d %d\n", e.seq, e.time_us, e.line, e.level);
	}
	spin_unlock_irqrestore(&b->lock, irqflags);
	return 0;
}

static void simhost_hex(struct seq_file *s, const u8 *data, int n)
{
	int i;

	if (n <= 0)
		seq_puts(s, "-");
	for (i = 0; i < n; i++)
		seq_printf(s, "%02x", data[i]);
}

static int simhost_xfers_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct simhost_xfer x;
	unsigned long irqflags;
	u64 i, kept;
	int m, n;

	spin_lock_irqsave(&b->lock, irqflags);
	kept = simhost_model_xfers_kept(b->model);
	for (i = 0; i < kept; i++) {
		simhost_model_xfer(b->model, i, &x);
		seq_printf(s, "t=%llu cf=0x%x period=0x%x num=%d result=%d",
			   x.time_us, x.client_flags, x.period, x.num, x.result);
		for (m = 0; m < x.num && m < SIMHOST_XFER_MSGS; m++) {
			n = (x.msgs[m].flags & I2C_M_RD) ? x.msgs[m].delivered
							 : x.msgs[m].len;
			seq_printf(s, " m=%02x,%u,%u,%u,", x.msgs[m].addr,
				   x.msgs[m].flags, x.msgs[m].len,
				   x.msgs[m].delivered);
			simhost_hex(s, x.msgs[m].data, min(n, SIMHOST_XFER_BYTES));
		}
		seq_putc(s, '\n');
	}
	spin_unlock_irqrestore(&b->lock, irqflags);
	return 0;
}

static int simhost_mcu_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	struct simhost_mcu mcu;
	unsigned long irqflags;

	spin_lock_irqsave(&b->lock, irqflags);
	simhost_model_mcu(b->model, &mcu);
	spin_unlock_irqrestore(&b->lock, irqflags);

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
	unsigned long irqflags;
	u16 reg;
	u32 value;
	int i;

	spin_lock_irqsave(&b->lock, irqflags);
	for (i = 0; simhost_model_reg_at(b->model, i, &reg, &value); i++)
		seq_printf(s, "0x%04x 0x%08x\n", reg, value);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return 0;
}

static int simhost_faults_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;
	unsigned long irqflags;
	int i, kind, param, skip;
	u16 addr;

	spin_lock_irqsave(&b->lock, irqflags);
	for (i = 0; simhost_model_fault_at(b->model, i, &kind, &addr, &param, &skip); i++)
		seq_printf(s, "%s 0x%02x %d %d\n", simhost_fault_name(kind), addr,
			   param, skip);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return 0;
}

static int simhost_levels_show(struct seq_file *s, void *unused)
{
	seq_printf(s, "0x%08x\n", simhost_levels(s->private));
	return 0;
}

static int simhost_bound_show(struct seq_file *s, void *unused)
{
	struct simhost_board *b = s->private;

	down_read(&b->bind_sem);
	seq_printf(s, "%d\n", b->bound);
	up_read(&b->bind_sem);
	return 0;
}

/* A debugfs write as a NUL-terminated line; returns its length or -errno. */
static ssize_t simhost_get_line(char *line, size_t size, const char __user *ubuf,
				size_t count)
{
	if (count >= size)
		return -EINVAL;
	if (copy_from_user(line, ubuf, count))
		return -EFAULT;
	line[count] = '\0';
	return count;
}

static struct simhost_board *simhost_file_board(struct file *file)
{
	return ((struct seq_file *)file->private_data)->private;
}

/* A write of anything to the file empties that record of the model. */
static ssize_t simhost_clear(struct file *file, size_t count,
			     void (*clear)(struct simhost_model *m))
{
	struct simhost_board *b = simhost_file_board(file);
	unsigned long irqflags;

	spin_lock_irqsave(&b->lock, irqflags);
	clear(b->model);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return count;
}

static ssize_t simhost_pins_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	return simhost_clear(file, count, simhost_model_clear_pins);
}

static ssize_t simhost_xfers_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	return simhost_clear(file, count, simhost_model_clear_xfers);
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
	spin_lock_irqsave(&b->lock, irqflags);
	simhost_model_set_levels(b->model, levels);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return count;
}

static ssize_t simhost_regs_write(struct file *file, const char __user *ubuf,
				  size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	unsigned long irqflags;
	unsigned int reg, value;
	char line[64];
	ssize_t ret;

	ret = simhost_get_line(line, sizeof(line), ubuf, count);
	if (ret < 0)
		return ret;
	if (sscanf(line, "%x %x", &reg, &value) != 2 || reg > 0xffff)
		return -EINVAL;
	spin_lock_irqsave(&b->lock, irqflags);
	simhost_model_reg_write(b->model, reg, value);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return count;
}

static ssize_t simhost_faults_write(struct file *file, const char __user *ubuf,
				    size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	int kind, param = 0, skip = 0, fields;
	unsigned long irqflags;
	unsigned int addr = 0;
	char line[64], name[16];
	ssize_t ret;

	ret = simhost_get_line(line, sizeof(line), ubuf, count);
	if (ret < 0)
		return ret;
	if (sysfs_streq(line, "clear")) {
		spin_lock_irqsave(&b->lock, irqflags);
		simhost_model_clear_faults(b->model, KELO_SIMHOST_MCU_REPLY_US);
		spin_unlock_irqrestore(&b->lock, irqflags);
		return count;
	}
	fields = sscanf(line, "%15s %x %d %d", name, &addr, &param, &skip);
	if (fields < 3 || addr > 0xffff)
		return -EINVAL;
	kind = simhost_fault_kind(name);
	if (kind < 0)
		return -EINVAL;

	spin_lock_irqsave(&b->lock, irqflags);
	ret = simhost_model_add_fault(b->model, kind, addr, param, skip);
	spin_unlock_irqrestore(&b->lock, irqflags);
	return ret ? -ENOSPC : count;
}

/* 1 binds a board that is not bound, 0 unbinds a bound one; else -EBUSY. */
static ssize_t simhost_bound_write(struct file *file, const char __user *ubuf,
				   size_t count, loff_t *ppos)
{
	struct simhost_board *b = simhost_file_board(file);
	bool want;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &want);
	if (ret)
		return ret;
	down_write(&b->bind_sem);
	if (want == b->bound)
		ret = -EBUSY;
	else if (want)
		simhost_bind(b);
	else
		simhost_unbind(b);
	up_write(&b->bind_sem);
	return ret ? ret : count;
}

/* 1 zero-fills the records of a board that is not bound; -EBUSY while bound. */
static ssize_t simhost_zero_record_write(struct file *file,
					 const char __user *ubuf, size_t count,
					 loff_t *ppos)
{
	struct simhost_board *b = file->private_data;
	unsigned int v;
	int ret;

	ret = kstrtouint_from_user(ubuf, count, 0, &v);
	if (ret)
		return ret;
	if (v != 1)
		return -EINVAL;
	down_write(&b->bind_sem);
	if (b->bound)
		ret = -EBUSY;
	else
		simhost_records_init(b);
	up_write(&b->bind_sem);
	return ret ? ret : count;
}

static const struct file_operations simhost_zero_record_fops = {
	.owner = THIS_MODULE,
	.open = simple_open,
	.write = simhost_zero_record_write,
	.llseek = noop_llseek,
};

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

static void simhost_debugfs_add(struct simhost_board *b)
{
	char dir[16];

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
	debugfs_create_bool("has_bus", 0644, b->dbg, &b->has_bus);
	debugfs_create_bool("forward_unbound", 0644, b->dbg, &b->forward_unbound);
	debugfs_create_file("zero_record", 0200, b->dbg, b, &simhost_zero_record_fops);
	debugfs_create_u32("setpin_delay_ms", 0644, b->dbg, &b->setpin_delay_ms);
}

/* ---- boards ---- */

/* Return negative errno on error. */
static int simhost_board_add(int index)
{
	struct simhost_board *b;
	int ret;

	/* The library is handed zero-filled records. */
	b = kzalloc(sizeof(*b), GFP_KERNEL);
	if (!b)
		return -ENOMEM;
	b->model = vzalloc(simhost_model_size());
	if (!b->model) {
		ret = -ENOMEM;
		goto err_board;
	}
	b->index = index;
	spin_lock_init(&b->lock);
	atomic_set(&b->in_setpin, 0);
	init_rwsem(&b->bind_sem);
	b->has_bus = true;
	simhost_records_init(b);
	simhost_model_init(b->model, SIMHOST_REGBLOCK_ADDR,
			   SIMHOST_BOARD_ID + index, SIMHOST_MCU_VERSION,
			   SIMHOST_CARD_ID + index, KELO_SIMHOST_MCU_REPLY_US);

	b->adap.owner = THIS_MODULE;
	b->adap.algo = &simhost_algo;
	snprintf(b->adap.name, sizeof(b->adap.name), KELO_SIMHOST_I2C_NAME "%d", index);
	i2c_set_adapdata(&b->adap, b);
	ret = i2c_add_adapter(&b->adap);
	if (ret)
		goto err_model;

	snprintf(b->label, sizeof(b->label), KELO_SIMHOST_GPIO_LABEL "%d", index);
	b->chip.label = b->label;
	b->chip.owner = THIS_MODULE;
	b->chip.base = -1;
	b->chip.ngpio = SIMHOST_LINES;
	b->chip.can_sleep = false;
	b->chip.get = simhost_gpio_get;
	b->chip.set = simhost_gpio_set;
	b->chip.direction_input = simhost_gpio_direction_input;
	b->chip.direction_output = simhost_gpio_direction_output;
	ret = gpiochip_add_data(&b->chip, b);
	if (ret)
		goto err_adapter;

	down_write(&b->bind_sem);
	simhost_bind(b);
	up_write(&b->bind_sem);

	snprintf(b->name, sizeof(b->name), "kelo%d", index);
	b->misc.minor = MISC_DYNAMIC_MINOR;
	b->misc.name = b->name;
	b->misc.fops = &simhost_fops;
	ret = misc_register(&b->misc);
	if (ret)
		goto err_unbind;

	simhost_debugfs_add(b);
	simhost_boards[index] = b;
	return 0;

err_unbind:
	down_write(&b->bind_sem);
	simhost_unbind(b);
	up_write(&b->bind_sem);
	gpiochip_remove(&b->chip);
err_adapter:
	i2c_del_adapter(&b->adap);
err_model:
	vfree(b->model);
err_board:
	kfree(b);
	return ret;
}

static void simhost_board_del(struct simhost_board *b)
{
	debugfs_remove_recursive(b->dbg);
	misc_deregister(&b->misc);
	down_write(&b->bind_sem);
	if (b->bound)
		simhost_unbind(b);
	up_write(&b->bind_sem);
	gpiochip_remove(&b->chip);
	i2c_del_adapter(&b->adap);
	vfree(b->model);
	kfree(b);
}

static int __init simhost_init(void)
{
	int i, ret;

	if (boards < 1 || boards > SIMHOST_MAX_BOARDS)
		return -EINVAL;
	simhost_dbg_root = debugfs_create_dir("kelo_simhost", NULL);
	for (i = 0; i < boards; i++) {
		ret = simhost_board_add(i);
		if (ret)
			goto err_boards;
	}
	return 0;

err_boards:
	while (i--)
		simhost_board_del(simhost_boards[i]);
	debugfs_remove_recursive(simhost_dbg_root);
	return ret;
}

static void __exit simhost_exit(void)
{
	int i;

	for (i = boards - 1; i >= 0; i--)
		simhost_board_del(simhost_boards[i]);
	debugfs_remove_recursive(simhost_dbg_root);
}

module_init(simhost_init);
module_exit(simhost_exit);

MODULE_DESCRIPTION("Simulated CX25821 host driver for the kelo-z7-r10 board library");
MODULE_LICENSE("GPL");
