/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_os.h - the kernel services the library core uses, and nothing more.
 *
 * The core is freestanding C++ and cannot include kernel headers; this is
 * its only road to the kernel. In a module the kernel glue implements these
 * with printk, copy_{from,to}_user, mdelay, the shared workqueue and mutexes;
 * in user space the stand-ins implement them over a simulated process and
 * a virtual or real clock.
 */
#ifndef KELO_OS_H
#define KELO_OS_H

#ifdef __cplusplus
extern "C" {
#endif

struct delayed_work;
struct work_struct;
struct mutex;

/* Work function: handed the work_struct that starts the delayed_work. */
typedef void (*kelo_os_work_fn)(struct work_struct *work);

/*
 * printk: the formatted bytes go to the kernel log as they are; a format
 * that begins with "<N>" logs at level N, any other at the default level.
 */
int kelo_os_printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Copies between kernel and the calling process; return bytes NOT copied. */
unsigned long kelo_os_copy_from_user(void *to, unsigned long from,
				     unsigned long n);
unsigned long kelo_os_copy_to_user(unsigned long to, const void *from,
				   unsigned long n);

/* Busy-wait; the caller does not sleep. */
void kelo_os_mdelay(unsigned int ms);

/* Delayed work on the kernel's shared workqueue. */
void kelo_os_init_delayed_work(struct delayed_work *dwork, kelo_os_work_fn fn);
/* Returns 0 when the work was already pending (nothing changes). */
int kelo_os_schedule_delayed_work(struct delayed_work *dwork, unsigned int ms);
/*
 * Cancels a pending run, waits for a run under way and defeats its
 * re-arming: on return the work is idle and stays so.
 */
void kelo_os_cancel_delayed_work_sync(struct delayed_work *dwork);

/* Sleeping lock; process context only. */
void kelo_os_mutex_init(struct mutex *lock);
void kelo_os_mutex_lock(struct mutex *lock);
void kelo_os_mutex_unlock(struct mutex *lock);

#ifdef __cplusplus
}
#endif

#endif /* KELO_OS_H */
