// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_glue.c - the kernel side of the TAVO kelo-z7-r10 board library:
 * kelo_os.h over printk, the user copies, mdelay, the shared workqueue,
 * semaphores, the bind mutex and array_index_nospec; the module frame; the
 * three exported entry points.
 *
 * The library core is freestanding C++ and sees the kernel only through
 * kelo_os.h and the layout in kelo_ktypes.h; what it relies on beyond the
 * generated numbers is asserted here. It builds for the kernels the C++
 * rule supports (6.1 and later).
 */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/nospec.h>
#include <linux/sched.h>
#include <linux/semaphore.h>
#include <linux/stddef.h>
#include <linux/uaccess.h>
#include <linux/workqueue.h>

#include "cx25821.h"
#include "kelo.h"
#include "kelo_os.h"

/*
 * The layouts both halves share are checked in kelo_klayout_check.cpp;
 * here only what the glue itself hands to the core.
 */
_Static_assert(sizeof(kelo_os_work_fn) == sizeof(work_func_t),
	       "the core's work function is a work_func_t");
/* The core's results are the kernel's errno values. */
_Static_assert(KELO_EINTR == -EINTR && KELO_EIO == -EIO && KELO_EFAULT == -EFAULT &&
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

/* printk no longer reads "<N>" as a level: it must come as KERN_SOH N. */
static int kelo_vprintk(const char *fmt, va_list *args)
{
	struct va_format vaf;
	char level = kelo_level_of(fmt);

	vaf.fmt = level ? fmt + 3 : fmt;
	vaf.va = args;
	if (level)
		return printk(KERN_SOH "%c%pV", level, &vaf);
	return printk("%pV", &vaf);
}

int kelo_os_printk(const char *fmt, ...)
{
	va_list args;
	int ret;

	va_start(args, fmt);
	ret = kelo_vprintk(fmt, &args);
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

void kelo_os_mdelay(unsigned int ms)
{
	mdelay(ms);
}

void kelo_os_cond_resched(void)
{
	cond_resched();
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

/* ---- locks ---- */

void kelo_os_sem_init(struct semaphore *sem)
{
	sema_init(sem, 1);
}

void kelo_os_sem_down(struct semaphore *sem)
{
	down(sem);
}

int kelo_os_sem_down_killable(struct semaphore *sem)
{
	return down_killable(sem);
}

void kelo_os_sem_up(struct semaphore *sem)
{
	up(sem);
}

/* Serialises binds and unbinds of every board; the tick never takes it. */
static DEFINE_MUTEX(kelo_bind_mutex);

void kelo_os_bind_lock(void)
{
	mutex_lock(&kelo_bind_mutex);
}

void kelo_os_bind_unlock(void)
{
	mutex_unlock(&kelo_bind_mutex);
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
