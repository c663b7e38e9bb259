// SPDX-License-Identifier: GPL-2.0
/*
 * simhost_main.c - a simulated host capture driver for the kelo-z7-r10
 * board library, as a kernel module of its own.
 *
 * Each simulated board has zero-filled device and bus records, a board
 * model (host/board, freestanding C++) behind a real i2c_adapter and a real
 * gpio_chip (simhost_io.c), and a character device /dev/kelo<N> whose ioctl
 * hands the library's commands to kelo_z7_r10_gpio_ioctl. debugfs shows
 * and changes the board (simhost_debugfs.c; kelo_simhost_ioctl.h lists the
 * files).
 *
 * Every board is set up and bound at load before any device node is
 * registered, so that a board that fails to set up never frees one whose
 * node a process may already hold open; unload removes the nodes first.
 */
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "kelo_simhost_ioctl.h"
#include "simhost.h"

#define SIMHOST_MAX_BOARDS	32
#define SIMHOST_MCU_VERSION	0x0501	/* controller register 0x11: version 1, revision 5 */
#define SIMHOST_BOARD_ID	7	/* controller register 0x10 of board 0; board N has 7 + N */
#define SIMHOST_CARD_ID		3	/* controller register 0x12 of board 0; board N has 3 + N */
#define SIMHOST_FAIL_DELAY_MAX_MS	10000

static int boards = 1;
module_param(boards, int, 0444);
MODULE_PARM_DESC(boards, "number of simulated boards, 1 to "
		 __stringify(SIMHOST_MAX_BOARDS) " (default 1)");

/* A host whose setup of one board fails, after the boards before it. */
static int fail_board = -1;
module_param(fail_board, int, 0444);
MODULE_PARM_DESC(fail_board, "the board whose setup fails with -EIO at load (default -1: none)");
static unsigned int fail_delay_ms;
module_param(fail_delay_ms, uint, 0444);
MODULE_PARM_DESC(fail_delay_ms, "how long that setup runs before it fails, at most "
		 __stringify(SIMHOST_FAIL_DELAY_MAX_MS) " ms (default 0)");

static struct simhost_board *simhost_boards[SIMHOST_MAX_BOARDS];

/* ---- the records, bind and unbind; bind_sem held for writing ---- */

/* The records as a host hands them over for a new board: zero, bar the bus. */
static void simhost_records_init(struct simhost_board *b)
{
	memset(&b->dev, 0, sizeof(b->dev));
	memset(&b->bus, 0, sizeof(b->bus));
	b->bus.i2c_client.addr = SIMHOST_REGBLOCK_ADDR;
	b->bus.i2c_client.adapter = &b->adap;
	b->bus.i2c_period = KELO_SIMHOST_PERIOD;
}

static void simhost_bind_locked(struct simhost_board *b)
{
	b->dev.i2c_bus_ptr = b->has_bus ? &b->bus : NULL;
	/* The library's calls from here on are the bound board's. */
	smp_store_release(&b->lib_unbound, false);
	WRITE_ONCE(b->in_bind, true);
	kelo_z7_r10_init(&b->dev, boards, simhost_i2c_xfer, simhost_set_gpio,
			 simhost_get_gpio);
	WRITE_ONCE(b->in_bind, false);
	b->bound = true;
	b->binds++;
}

static void simhost_unbind_locked(struct simhost_board *b)
{
	b->unbind_begin_us = simhost_now_us();
	kelo_z7_r10_remove(&b->dev, boards);
	/* After everything remove did: a call that sees it came after. */
	smp_store_release(&b->lib_unbound, true);
	b->unbind_end_us = simhost_now_us();
	b->bound = false;
}

/* Binds (want) or unbinds the board; -EBUSY when it already is so. */
static int simhost_set_bound(struct simhost_board *b, bool want)
{
	int ret;

	ret = down_write_killable(&b->bind_sem);
	if (ret)
		return ret;
	if (want == b->bound)
		ret = -EBUSY;
	else if (want)
		simhost_bind_locked(b);
	else
		simhost_unbind_locked(b);
	up_write(&b->bind_sem);
	return ret;
}

/* To the library, a board whose records this zero-fills was never bound. */
static int simhost_zero_records(struct simhost_board *b)
{
	int ret;

	ret = down_write_killable(&b->bind_sem);
	if (ret)
		return ret;
	if (b->bound)
		ret = -EBUSY;
	else
		simhost_records_init(b);
	up_write(&b->bind_sem);
	return ret;
}

/* ---- the binding's debugfs files (simhost_debugfs.c makes them) ---- */

int simhost_bound_show(struct seq_file *s, struct simhost_board *b, void *word)
{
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

/* 1 binds a board that is not bound, 0 unbinds a bound one; else -EBUSY. */
ssize_t simhost_bound_write(struct simhost_board *b, void *word,
			    const char __user *ubuf, size_t count)
{
	bool want;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &want);
	if (ret)
		return ret;
	ret = simhost_set_bound(b, want);
	return ret ? ret : count;
}

/* 1 zero-fills the records of a board that is not bound; -EBUSY while bound. */
ssize_t simhost_zero_record_write(struct simhost_board *b, void *word,
				  const char __user *ubuf, size_t count)
{
	unsigned int v;
	int ret;

	ret = kstrtouint_from_user(ubuf, count, 0, &v);
	if (ret)
		return ret;
	if (v != 1)
		return -EINVAL;
	ret = simhost_zero_records(b);
	return ret ? ret : count;
}

/*
 * A yes/no word of the board that bind and the ioctl read under bind_sem,
 * shown and written under it too, as debugfs shows and takes a bool.
 */
int simhost_bind_word_show(struct seq_file *s, struct simhost_board *b, void *word)
{
	bool v;
	int ret;

	ret = down_read_killable(&b->bind_sem);
	if (ret)
		return ret;
	v = *(bool *)word;
	up_read(&b->bind_sem);
	seq_puts(s, v ? "Y\n" : "N\n");
	return 0;
}

ssize_t simhost_bind_word_write(struct simhost_board *b, void *word,
				const char __user *ubuf, size_t count)
{
	bool v;
	int ret;

	ret = kstrtobool_from_user(ubuf, count, &v);
	if (ret)
		return ret;
	ret = down_write_killable(&b->bind_sem);
	if (ret)
		return ret;
	*(bool *)word = v;
	up_write(&b->bind_sem);
	return count;
}

/* ---- the character device ---- */

static long simhost_lib_ioctl(struct simhost_board *b, struct file *file,
			      unsigned int cmd, unsigned long arg)
{
	long ret;

	if (!simhost_knobs(b).lock_cycle)
		return kelo_z7_r10_gpio_ioctl(&b->dev, file, cmd, arg);
	mutex_lock(&b->cycle_lock);
	ret = kelo_z7_r10_gpio_ioctl(&b->dev, file, cmd, arg);
	mutex_unlock(&b->cycle_lock);
	return ret;
}

/*
 * The library's result; -ENOTTY for a command of another type than the
 * library's (a terminal's, when isatty() asks), as any driver answers one
 * it does not know; -ENODEV for a board that is not bound.
 */
static long simhost_ioctl(struct file *file, unsigned int cmd,
			  unsigned long arg)
{
	struct simhost_board *b =
		container_of(file->private_data, struct simhost_board, misc);
	long ret;

	if (cmd == KELO_SIMHOST_NOP)
		return 0;
	if (KELO_IOC_TYPE_OF(cmd) != KELO_IOC_TYPE)
		return -ENOTTY;
	if (simhost_knobs(b).ioctl_unserialised)
		return simhost_lib_ioctl(b, file, cmd, arg);

	ret = down_read_killable(&b->bind_sem);
	if (ret)
		return ret;
	if (b->bound || READ_ONCE(b->forward_unbound))
		ret = simhost_lib_ioctl(b, file, cmd, arg);
	else
		ret = -ENODEV;
	up_read(&b->bind_sem);
	return ret;
}

/* The commands' records have one layout for 32- and 64-bit callers. */
static const struct file_operations simhost_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = simhost_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.llseek = noop_llseek,
};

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
	raw_spin_lock_init(&b->bank_lock);
	mutex_init(&b->bus_lock);
	atomic_set(&b->in_setpin, 0);
	init_rwsem(&b->bind_sem);
	mutex_init(&b->cycle_lock);
	spin_lock_init(&b->knob_lock);
	atomic_set(&b->calls_unbound, 0);
	b->lib_unbound = true;
	b->has_bus = true;
	simhost_records_init(b);
	simhost_model_init(b->model, SIMHOST_REGBLOCK_ADDR,
			   SIMHOST_BOARD_ID + index, SIMHOST_MCU_VERSION,
			   SIMHOST_CARD_ID + index, KELO_SIMHOST_MCU_REPLY_US);

	ret = simhost_io_add(b);
	if (ret)
		goto err_model;

	ret = simhost_set_bound(b, true);
	if (ret)
		goto err_io;

	if (index == fail_board) {
		msleep(fail_delay_ms);
		ret = -EIO;
		goto err_unbind;
	}

	snprintf(b->name, sizeof(b->name), "kelo%d", index);
	b->misc.minor = MISC_DYNAMIC_MINOR;
	b->misc.name = b->name;
	b->misc.fops = &simhost_fops;
	simhost_boards[index] = b;
	return 0;

err_unbind:
	down_write(&b->bind_sem);
	simhost_unbind_locked(b);
	up_write(&b->bind_sem);
err_io:
	simhost_io_del(b);
err_model:
	vfree(b->model);
err_board:
	kfree(b);
	return ret;
}

/* The board's device node is already gone. */
static void simhost_board_del(struct simhost_board *b)
{
	simhost_debugfs_del(b);
	down_write(&b->bind_sem);
	if (b->bound)
		simhost_unbind_locked(b);
	up_write(&b->bind_sem);
	simhost_io_del(b);
	mutex_destroy(&b->bus_lock);
	mutex_destroy(&b->cycle_lock);
	vfree(b->model);
	kfree(b);
}

static int __init simhost_init(void)
{
	int i, n, ret;

	if (boards < 1 || boards > SIMHOST_MAX_BOARDS ||
	    fail_delay_ms > SIMHOST_FAIL_DELAY_MAX_MS)
		return -EINVAL;
	simhost_debugfs_init();
	for (i = 0; i < boards; i++) {
		ret = simhost_board_add(i);
		if (ret)
			goto err_boards;
	}
	for (n = 0; n < boards; n++) {
		ret = misc_register(&simhost_boards[n]->misc);
		if (ret)
			goto err_nodes;
	}
	/*
	 * The debugfs files last, when the load can no longer fail: a file
	 * opened during a load that then fails holds a reference to a module
	 * the kernel frees anyway, and its close would call into freed code.
	 */
	for (i = 0; i < boards; i++)
		simhost_debugfs_add(simhost_boards[i]);
	return 0;

err_nodes:
	while (n--)
		misc_deregister(&simhost_boards[n]->misc);
err_boards:
	while (i--)
		simhost_board_del(simhost_boards[i]);
	simhost_debugfs_exit();
	return ret;
}

static void __exit simhost_exit(void)
{
	int i;

	for (i = boards - 1; i >= 0; i--)
		misc_deregister(&simhost_boards[i]->misc);
	for (i = boards - 1; i >= 0; i--)
		simhost_board_del(simhost_boards[i]);
	simhost_debugfs_exit();
}

module_init(simhost_init);
module_exit(simhost_exit);

MODULE_DESCRIPTION("Simulated CX25821 host driver for the kelo-z7-r10 board library");
MODULE_LICENSE("GPL");
MODULE_VERSION(KELO_MODULE_VERSION);
