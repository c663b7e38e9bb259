/* SPDX-License-Identifier: GPL-2.0 */
/*
 * simhost.h - one board of the simulated host module kelo_simhost, as its
 * C files share it: simhost_main.c (boards, bind and unbind, the character
 * device, load and unload), simhost_io.c (the I2C adapter, the gpio_chip
 * and the host's operations over them) and simhost_debugfs.c.
 */
#ifndef SIMHOST_H
#define SIMHOST_H

#include <linux/atomic.h>
#include <linux/gpio/driver.h>
#include <linux/i2c.h>
#include <linux/miscdevice.h>
#include <linux/mutex.h>
#include <linux/rwsem.h>
#include <linux/sched.h>
#include <linux/spinlock.h>
#include <linux/types.h>

#include "cx25821.h"
#include "simhost_model.h"

#define SIMHOST_REGBLOCK_ADDR	0x44	/* 7-bit address of the register block */

struct dentry;
struct seq_file;
struct simhost_board;
struct simhost_dbg_knob;

/*
 * How a debugfs file of a board shows it and takes a write (a row of
 * simhost_debugfs.c's table): word is the word of the board the row
 * names, if it names one. A write returns count or negative errno.
 */
typedef int simhost_show_fn(struct seq_file *s, struct simhost_board *b, void *word);
typedef ssize_t simhost_write_fn(struct simhost_board *b, void *word,
				 const char __user *ubuf, size_t count);

/* One debugfs file: its board and its row. */
struct simhost_dbg_file {
	struct simhost_board *board;
	const struct simhost_dbg_knob *knob;
};

#define SIMHOST_DBG_FILES	24	/* at least the rows of the table */

/*
 * Knobs of a host that gets the kernel's rules wrong, for the tests
 * (debugfs): ioctl_unserialised hands every command to the library
 * without bind_sem and whatever the board's state, as a host whose ioctl
 * is not serialised against its PCI remove; lock_cycle makes the ioctl
 * hold cycle_lock around the library call and the library's transfers
 * during bind take it, a lock order lockdep must report. xfer_delay_us
 * sleeps after each library transfer (a slow bus).
 */
struct simhost_knobs {
	bool ioctl_unserialised;
	bool lock_cycle;
	u32 xfer_delay_us;		/* at most KELO_SIMHOST_XFER_DELAY_MAX_US */
};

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
	struct simhost_dbg_file dbg_files[SIMHOST_DBG_FILES];

	/*
	 * The board model in two halves with a lock each. bank_lock guards
	 * the GPIO bank (levels and set-pin history), setpin_last_exit_us
	 * and setpin_delay_ms:
	 * a raw spinlock, because a gpio_chip that says it cannot sleep may
	 * be driven from atomic context, on PREEMPT_RT too. bus_lock guards
	 * the rest (devices, faults, transfer log): transfers and debugfs run
	 * in process context, and may sleep for it.
	 */
	struct simhost_model *model;
	raw_spinlock_t bank_lock;
	u64 setpin_last_exit_us;
	u32 setpin_delay_ms;		/* at most KELO_SIMHOST_SETPIN_DELAY_MAX_MS */
	struct mutex bus_lock;		/* the model's other half */

	atomic_t in_setpin;		/* set-pin calls of the library under way */
	/*
	 * The task inside the library's transfer operation, if any: the
	 * adapter lets the board's faults reach the library as the board
	 * makes them, and holds everyone else to the I2C contract. The
	 * library runs one transaction per board at a time.
	 */
	struct task_struct *lib_caller;

	/*
	 * Commands hold it for reading, so that they reach the library
	 * concurrently, as from any host; bind, unbind and zero_record hold
	 * it for writing, so that no command runs for a board that is not
	 * bound (unless forward_unbound says so). It also guards the words
	 * below, which debugfs writes.
	 */
	struct rw_semaphore bind_sem;
	bool bound;
	bool has_bus;			/* bind sets i2c_bus_ptr (else NULL) */
	bool forward_unbound;		/* commands reach the library while unbound */
	unsigned int binds;
	u64 unbind_begin_us;
	u64 unbind_end_us;

	/*
	 * The knobs are read under knob_lock, whatever else the reader
	 * holds: the ioctl reads ioctl_unserialised before it decides
	 * whether to take bind_sem at all.
	 */
	spinlock_t knob_lock;
	struct simhost_knobs knobs;
	bool in_bind;			/* inside kelo_z7_r10_init; bind_sem held */
	struct mutex cycle_lock;
	/*
	 * Set from the return of kelo_z7_r10_remove to the next bind: a host
	 * operation the library calls meanwhile counts in calls_unbound.
	 */
	bool lib_unbound;
	atomic_t calls_unbound;
};

/* The knobs as debugfs last set them. */
static inline struct simhost_knobs simhost_knobs(struct simhost_board *b)
{
	struct simhost_knobs k;

	spin_lock(&b->knob_lock);
	k = b->knobs;
	spin_unlock(&b->knob_lock);
	return k;
}

u64 simhost_now_us(void);

/* simhost_io.c. Return negative errno on error. */
int simhost_io_add(struct simhost_board *b);
void simhost_io_del(struct simhost_board *b);
u32 simhost_levels(struct simhost_board *b);
int simhost_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num);
void simhost_set_gpio(struct cx25821_dev *dev, int line, int level);
u32 simhost_get_gpio(struct cx25821_dev *dev, int line);

/*
 * simhost_main.c: the debugfs files of the binding (bound, zero_record,
 * has_bus, forward_unbound), rows of simhost_debugfs.c's table.
 */
simhost_show_fn simhost_bound_show;
simhost_write_fn simhost_bound_write;
simhost_write_fn simhost_zero_record_write;
simhost_show_fn simhost_bind_word_show;
simhost_write_fn simhost_bind_word_write;

/* simhost_debugfs.c: the folder KELO_SIMHOST_DEBUGFS, a board's files in it. */
void simhost_debugfs_init(void);
void simhost_debugfs_exit(void);
void simhost_debugfs_add(struct simhost_board *b);
void simhost_debugfs_del(struct simhost_board *b);

#endif /* SIMHOST_H */
