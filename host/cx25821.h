/* SPDX-License-Identifier: GPL-2.0 */
/*
 * cx25821.h - the host capture driver's device and bus records, as the
 * kelo board library sees them. C and C++.
 *
 * The records embed kernel types (i2c_client, delayed_work, mutex, atomic_t). Kernel
 * C takes them from the kernel's headers; C++ and user space take them from
 * kelo_ktypes.h, which the build puts on the include path: in user space
 * the stand-ins' definitions, in a module a layout generated from the
 * kernel's own headers and checked against them.
 *
 * Contract with the host:
 *  - records are zero-filled before their first bind (static storage or
 *    kzalloc), and stay valid and in place from bind until unbind returns,
 *    and while an ioctl the host issued for them is still running: a
 *    command copies its argument before it holds the board, so it may
 *    still be copying (then finds the board unbound) when unbind returns;
 *  - i2c_bus_ptr is set (or left NULL) before bind;
 *  - commands are never issued from atomic context or from the set-pin
 *    operation; they may come at any time while the records are valid,
 *    also while a bind or an unbind of the board is under way: the host
 *    need not serialise its ioctl against its remove;
 *  - the transfer returns the number of messages it was given when every
 *    one of them completed, else a negative errno (as i2c_transfer): a
 *    register read whose transfer returns fewer counts as failed;
 *  - bind and unbind sleep (bind sleeps 60 ms in the controller reads and
 *    waits for a command of the board that holds its bus; unbind waits for
 *    the board's commands under way and for a tick under way): never call
 *    them from atomic context, from the tick, or with a lock held that a
 *    host operation takes, since unbind waits for a tick or a command that
 *    may be inside one;
 *  - kelo_lock, kelo_bind_lock, kelo_users, kelo_state and the kelo_
 *    members after them belong to the library: the host never touches
 *    them after zero-filling.
 * A second bind of a bound board restarts it as unbind then bind would;
 * an unbind of a board that is not bound does nothing. When unbind
 * returns, no command of the board is in the library, and none enters it:
 * the library calls no host operation for the board and touches no record
 * until the next bind. A command for a board that is not bound (never
 * bound, or unbound) is refused with -ENODEV before any work. The binds
 * and unbinds of one board never wait for another board's.
 */
#ifndef CX25821_H
#define CX25821_H

#include "kelo_ap.h"
#include "kelo_world.h"

#if KELO_KERNEL_C
#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/workqueue.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One of the bridge's I2C buses. */
struct cx25821_i2c {
	struct i2c_client i2c_client;	/* flags written, addr and adapter read */
	kelo_u32 i2c_period;		/* clock-period word the transfer applies */
};

/* One board. */
struct cx25821_dev {
	struct cx25821_i2c *i2c_bus_ptr;	/* bus of every board transaction */
	struct delayed_work work;		/* keep-alive tick */
	int wdt_tog;				/* phase: level of the next kick */
	int wdt_flag;				/* kicking while exactly 1 */
	struct mcu_info_s mcu_info;		/* controller identity */

	/* The library's own; see the contract above. */
	struct mutex kelo_lock;			/* serialises the board's bus transactions */
	struct mutex kelo_bind_lock;		/* serialises the board's binds and unbinds */
	atomic_t kelo_users;			/* commands inside the library */
	int kelo_state;				/* 0 never bound, 1 bound, 2 unbound */

	/* The library's own too: the board's framework faces (kelo_faces.h). */
	struct kelo_faces *kelo_faces;		/* the glue's registrations, or NULL */
	int kelo_wdt_owned;			/* 1: the watchdog device kicks, not the tick */
	unsigned long kelo_pin_out;		/* bit N: pin N set as output through gpiolib */
	unsigned long kelo_pin_levels;		/* bit N: pin N's level as last driven */
	int kelo_wdt_mcu_on;			/* 1: the controller's watchdog was last told on */
	int kelo_wdt_prior;			/* the watchdog as the device found it */
	atomic_t kelo_wdt_waiting;		/* watchdog hand-overs waiting for the board lock */
};

/* Exported by the library. */
int kelo_z7_r10_init(struct cx25821_dev *dev, int dev_count,
		     i2c_xferp i2c_xfer_p,
		     cx25821_set_gpiopin_logicvaluep tavo_set_gpio_p,
		     cx25821_get_gpiopin_logicvaluep tavo_get_gpio_p);
int kelo_z7_r10_remove(struct cx25821_dev *dev, int dev_count);

struct file;
long kelo_z7_r10_gpio_ioctl(struct cx25821_dev *dev, struct file *file,
			    unsigned int cmd, unsigned long arg);

#ifdef __cplusplus
}
#endif

#endif /* CX25821_H */
