/* SPDX-License-Identifier: GPL-2.0 */
/*
 * cx25821.h - the host capture driver's device and bus records, as the
 * kelo board library sees them. C and C++.
 *
 * The records embed kernel types (i2c_client, delayed_work, semaphore). Kernel
 * C takes them from the kernel's headers; C++ and user space take them from
 * kelo_ktypes.h, which the build puts on the include path: in user space
 * the stand-ins' definitions, in a module a layout generated from the
 * kernel's own headers and checked against them.
 *
 * Contract with the host:
 *  - records are zero-filled before their first bind (static storage or
 *    kzalloc), and stay valid and in place from bind until unbind returns;
 *  - i2c_bus_ptr is set (or left NULL) before bind;
 *  - commands are issued only between bind and unbind, never from atomic
 *    context, and never from the set-pin operation;
 *  - bind and unbind sleep (bind busy-waits in the controller reads and
 *    waits for the other binds and unbinds; unbind waits for a tick under
 *    way): never call them from atomic context, from the tick, or with a
 *    lock held that the set-pin operation takes, since unbind waits for a
 *    tick that may be inside set-pin;
 *  - kelo_lock, kelo_state and the kelo_ members after them belong to the
 *    library: the host never touches them after zero-filling.
 * A second bind of a bound board restarts it as unbind then bind would;
 * an unbind of a board that is not bound does nothing. The library does
 * not rely on the host for safety here: a command for a board that is not
 * bound (never bound, or unbound) is refused with -ENODEV before any work.
 */
#ifndef CX25821_H
#define CX25821_H

#include "kelo_ap.h"

#if defined(__KERNEL__) && !defined(__cplusplus)
#include <linux/i2c.h>
#include <linux/semaphore.h>
#include <linux/workqueue.h>
#else
#include "kelo_ktypes.h"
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
	struct semaphore kelo_lock;		/* serialises the board's bus transactions */
	int kelo_state;				/* 0 never bound, 1 bound, 2 unbound */

	/* The library's own too: the board's framework faces (kelo_faces.h). */
	struct kelo_faces *kelo_faces;		/* the glue's registrations, or NULL */
	int kelo_wdt_owned;			/* 1: the watchdog device kicks, not the tick */
	kelo_u32 kelo_pin_out;			/* bit N: pin N set as output through gpiolib */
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
