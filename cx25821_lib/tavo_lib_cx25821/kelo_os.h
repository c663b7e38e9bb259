/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_os.h - the kernel services the library core uses, and nothing more.
 *
 * The core is freestanding C++ and cannot include kernel headers; this is
 * its only road to the kernel. In a module the kernel glue implements these
 * with printk, copy_{from,to}_user, usleep_range, the shared workqueue,
 * mutexes, atomic_t with wait_var_event, acquire and release accesses,
 * set_bit and clear_bit, and array_index_nospec; in user space the
 * stand-ins implement them over a simulated process and a virtual or real
 * clock.
 */
#ifndef KELO_OS_H
#define KELO_OS_H

/* atomic_t: the kernel's own in kernel C, else the view cx25821.h takes. */
#include "kelo_world.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The kernel's errno values that the core returns; the glue checks them. */
#define KELO_EINTR	(-4)
#define KELO_EIO	(-5)
#define KELO_EFAULT	(-14)
#define KELO_EBUSY	(-16)
#define KELO_ENODEV	(-19)
#define KELO_EINVAL	(-22)

struct delayed_work;
struct work_struct;
struct mutex;
struct cx25821_dev;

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

/*
 * Sleeps at least ms and not much more (a high-resolution timer, not the
 * jiffy); process context, no spinlock held.
 */
void kelo_os_sleep_ms(unsigned int ms);

/* Delayed work on the kernel's shared workqueue. */
void kelo_os_init_delayed_work(struct delayed_work *dwork, kelo_os_work_fn fn);
/* Returns 0 when the work was already pending (nothing changes). */
int kelo_os_schedule_delayed_work(struct delayed_work *dwork, unsigned int ms);
/*
 * Cancels a pending run, waits for a run under way and defeats its
 * re-arming: on return the work is idle and stays so.
 */
void kelo_os_cancel_delayed_work_sync(struct delayed_work *dwork);
/*
 * Waits until a run under way (or due now) has ended; a run still to come
 * stays pending. Process context.
 */
void kelo_os_wait_delayed_work(struct delayed_work *dwork);

/*
 * A board's mutexes, process context only. Each class is its own lock
 * class to lockdep: the board lock serialises the board's bus work, the
 * bind lock its binds and unbinds, and a bind takes the one inside the
 * other.
 */
#define KELO_OS_BOARD_LOCK	0
#define KELO_OS_BIND_LOCK	1
void kelo_os_mutex_init(struct mutex *lock, int lock_class);
void kelo_os_mutex_lock(struct mutex *lock);
/* Returns 0 with the lock taken, or -EINTR when a fatal signal came first. */
int kelo_os_mutex_lock_killable(struct mutex *lock);
void kelo_os_mutex_unlock(struct mutex *lock);

/*
 * The module's own lock, held only for the first setup of a board's
 * mutexes and for the count of bound boards: never across a wait.
 */
void kelo_os_setup_lock(void);
void kelo_os_setup_unlock(void);

/* A word published by a release store and read by an acquire load. */
int kelo_os_load_acquire(const int *word);
void kelo_os_store_release(int *word, int value);

/*
 * A board's user count: the commands inside the library. An increment is
 * ordered before the loads that follow it; the decrement to 0 wakes a
 * drain. A drain orders the stores before it against the count it reads,
 * and sleeps until the count is 0.
 */
void kelo_os_users_inc(atomic_t *users);
void kelo_os_users_dec(atomic_t *users);
void kelo_os_users_drain(atomic_t *users);
/* A drain that a fatal signal ends: 0 once the count is 0, else -EINTR. */
int kelo_os_users_wait_killable(atomic_t *users);
int kelo_os_users_read(const atomic_t *users);

/*
 * Whether the calling process may write its lines now: within the kernel's
 * rate limit for the module's messages (the kernel reports how many it
 * suppressed). A command of a privileged process always may; a refusal
 * through the framework faces is limited for everyone, as gpiolib's are.
 */
#define KELO_OS_LOG_COMMAND	0
#define KELO_OS_LOG_FACE	1
int kelo_os_log_admit(int kind);

/*
 * Atomic bit operations on a word of bits, unordered, as set_bit and
 * clear_bit: the kernel's own, so the core needs no atomics of the
 * compiler's (on arm64 those call out-of-line helpers a module cannot link).
 */
void kelo_os_set_bit(unsigned int nr, unsigned long *word);
void kelo_os_clear_bit(unsigned int nr, unsigned long *word);

/*
 * The board's framework faces: a gpio_chip of npins lines named pin_names
 * (logical pin order), whose callbacks are kelo_face_pin_*, with line
 * kick_pin held by the library itself, and a watchdog device over
 * kelo_face_wdt_* (kelo_faces.h). In a module the glue
 * registers them with gpiolib and the watchdog core; in user space the
 * stand-ins record them. add returns 0 or the first negative errno (what
 * did register stays); remove takes away whatever add registered and, once
 * it returns, no callback of them runs or starts. Both run with the bind
 * lock held, the board bound.
 */
int kelo_os_faces_add(struct cx25821_dev *dev, const char *const *pin_names,
		      int npins, int kick_pin);
void kelo_os_faces_remove(struct cx25821_dev *dev);

/*
 * index if index < size, else 0, also under speculation: a table indexed
 * right after its bounds check cannot be read out of bounds speculatively.
 */
unsigned long kelo_os_array_index_nospec(unsigned long index, unsigned long size);

#ifdef __cplusplus
}
#endif

#endif /* KELO_OS_H */
