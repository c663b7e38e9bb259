// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_glue.c - the kernel side of the TAVO kelo-z7-r10 board library:
 * kelo_os.h over printk, the user copies, usleep_range, the shared
 * workqueue, mutexes, a user count with wait_var_event, acquire and release
 * accesses and array_index_nospec; the module frame; the three exported
 * entry points.
 *
 * The library core is freestanding C++ and sees the kernel only through
 * kelo_os.h and the layout in kelo_ktypes.h; what it relies on beyond the
 * generated numbers is asserted here. It builds for the kernels the C++
 * rule supports (6.1 and later).
 */
#include <linux/bitops.h>
#include <linux/capability.h>
#include <linux/cred.h>
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/nospec.h>
#include <linux/ratelimit.h>
#include <linux/sched.h>
#include <linux/stddef.h>
#include <linux/uaccess.h>
#include <linux/wait_bit.h>
#include <linux/workqueue.h>
#include <asm/barrier.h>

#include "cx25821.h"
#include "kelo.h"
#include "kelo_faces.h"
#include "kelo_os.h"

/*
 * The layouts both halves share are checked in kelo_klayout_check.cpp;
 * here only what the glue itself hands to the core.
 */
static_assert(sizeof(kelo_os_work_fn) == sizeof(work_func_t),
	      "the core's work function is a work_func_t");
/* The core's results are the kernel's errno values. */
static_assert(KELO_EINTR == -EINTR && KELO_EIO == -EIO && KELO_EFAULT == -EFAULT &&
	      KELO_ENODEV == -ENODEV && KELO_EINVAL == -EINVAL,
	      "the core's errno values are the kernel's");

/* ---- printk ---- */

/* The level digit of a leading "<N>", or 0. */
static char kelo_level_of(const char *text)
{
	if (text[0] == '<' && text[1] >= '0' && text[1] <= '7' && text[2] == '>')
		return text[1];
	return 0;
}

/*
 * printk no longer reads "<N>" as a level: it goes to vprintk_emit as the
 * level itself. The format reaches printk as it is, not inside a "%pV" of
 * ours, which printk would format twice over.
 */
static __printf(1, 0) int kelo_vprintk(const char *fmt, va_list args)
{
	char level = kelo_level_of(fmt);

	if (level)
		return vprintk_emit(0, level - '0', NULL, fmt + 3, args);
	return vprintk(fmt, args);
}

int kelo_os_printk(const char *fmt, ...)
{
	va_list args;
	int ret;

	va_start(args, fmt);
	ret = kelo_vprintk(fmt, args);
	va_end(args);
	return ret;
}

/* ---- user copies: both return the bytes not copied ---- */

unsigned long kelo_os_copy_from_user(void *to, unsigned long from,
				     unsigned long n)
{
	return copy_from_user(to, (const void __user *)from, n);
}

unsigned long kelo_os_copy_to_user(unsigned long to, const void *from,
				   unsigned long n)
{
	return copy_to_user((void __user *)to, from, n);
}

/* ---- time and work ---- */

/*
 * An hrtimer sleep: msleep() would round up to whole jiffies and add one
 * (20 ms is 24 to 28 ms at HZ=250); a slack of 1/32 lets the timer be
 * merged with others without lengthening the wait much.
 */
void kelo_os_sleep_ms(unsigned int ms)
{
	unsigned long us = ms * USEC_PER_MSEC;

	usleep_range(us, us + us / 32);
}

void kelo_os_init_delayed_work(struct delayed_work *dwork, kelo_os_work_fn fn)
{
	INIT_DELAYED_WORK(dwork, fn);
}

int kelo_os_schedule_delayed_work(struct delayed_work *dwork, unsigned int ms)
{
	return schedule_delayed_work(dwork, msecs_to_jiffies(ms)) ? 1 : 0;
}

void kelo_os_cancel_delayed_work_sync(struct delayed_work *dwork)
{
	cancel_delayed_work_sync(dwork);
}

/* Not flush_delayed_work(), which would run a pending tick early. */
void kelo_os_wait_delayed_work(struct delayed_work *dwork)
{
	flush_work(&dwork->work);
}

/* ---- locks ---- */

/* One lock class per kind of board mutex, so that lockdep tells them apart. */
static struct lock_class_key kelo_board_lock_key;
static struct lock_class_key kelo_bind_lock_key;

void kelo_os_mutex_init(struct mutex *lock, int lock_class)
{
	if (lock_class == KELO_OS_BIND_LOCK)
		__mutex_init(lock, "kelo_bind_lock", &kelo_bind_lock_key);
	else
		__mutex_init(lock, "kelo_board_lock", &kelo_board_lock_key);
}

void kelo_os_mutex_lock(struct mutex *lock)
{
	mutex_lock(lock);
}

int kelo_os_mutex_lock_killable(struct mutex *lock)
{
	return mutex_lock_killable(lock);
}

void kelo_os_mutex_unlock(struct mutex *lock)
{
	mutex_unlock(lock);
}

/* Guards the first setup of each board's mutexes and the bound count. */
static DEFINE_MUTEX(kelo_setup_mutex);

void kelo_os_setup_lock(void)
{
	mutex_lock(&kelo_setup_mutex);
}

void kelo_os_setup_unlock(void)
{
	mutex_unlock(&kelo_setup_mutex);
}

int kelo_os_load_acquire(const int *word)
{
	/* Pairs with kelo_os_store_release() of the same word by the core. */
	return smp_load_acquire(word);
}

void kelo_os_store_release(int *word, int value)
{
	/* Pairs with kelo_os_load_acquire() of the same word by the core. */
	smp_store_release(word, value);
}

void kelo_os_set_bit(unsigned int nr, unsigned long *word)
{
	set_bit(nr, word);
}

void kelo_os_clear_bit(unsigned int nr, unsigned long *word)
{
	clear_bit(nr, word);
}

/*
 * The user count against the state word, as a store buffer: a command
 * increments and then reads the state, unbind stores the state and then
 * reads the count, each with a full barrier between; so either the
 * command sees the board unbound, or unbind sees the command.
 */
void kelo_os_users_inc(atomic_t *users)
{
	atomic_inc(users);
	/* The increment before the command's read of the state word. */
	smp_mb__after_atomic();
}

void kelo_os_users_dec(atomic_t *users)
{
	if (atomic_dec_and_test(users))
		wake_up_var(users);
}

void kelo_os_users_drain(atomic_t *users)
{
	/* Unbind's store of the state word before its read of the count. */
	smp_mb();
	wait_var_event(users, !atomic_read(users));
}

int kelo_os_users_wait_killable(atomic_t *users)
{
	return wait_var_event_killable(users, !atomic_read(users));
}

int kelo_os_users_read(const atomic_t *users)
{
	return atomic_read(users);
}

/* ---- the log's rate limit ---- */

/*
 * The kernel's default for a driver's messages: 10 callers in 5 s, each
 * writing all its lines (a scan's 130 among them); the kernel logs how
 * many it suppressed when the interval ends.
 */
static DEFINE_RATELIMIT_STATE(kelo_log_rs, DEFAULT_RATELIMIT_INTERVAL,
			      DEFAULT_RATELIMIT_BURST);

/* Asked without an audit record, or a denied check would log in its turn. */
int kelo_os_log_admit(int kind)
{
	if (kind == KELO_OS_LOG_COMMAND && ns_capable_noaudit(&init_user_ns, CAP_SYS_ADMIN))
		return 1;
	return ___ratelimit(&kelo_log_rs, "kelo-z7-r10");
}

unsigned long kelo_os_array_index_nospec(unsigned long index, unsigned long size)
{
	return array_index_nospec(index, size);
}

/* ---- module frame ---- */

static int __init kelo_glue_init(void)
{
	return tavo_lib_init();
}

static void __exit kelo_glue_exit(void)
{
	kelo_faces_exit();
	tavo_lib_remove();
}

module_init(kelo_glue_init);
module_exit(kelo_glue_exit);

EXPORT_SYMBOL(kelo_z7_r10_init);
EXPORT_SYMBOL(kelo_z7_r10_remove);
EXPORT_SYMBOL(kelo_z7_r10_gpio_ioctl);

MODULE_DESCRIPTION("TAVO kelo-z7-r10 gpio driver module");
MODULE_LICENSE("GPL");
MODULE_VERSION(KELO_MODULE_VERSION);
