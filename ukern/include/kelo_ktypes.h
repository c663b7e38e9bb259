/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_ktypes.h (user space) - the kernel types that the host records embed,
 * as the user-space stand-ins implement them. C and C++; includes only
 * kelo_i2c_msg.h, the I2C message shared with the kernel's C++ view.
 *
 * i2c_client begins as the kernel's does; delayed_work and mutex carry
 * the stand-ins' own state; atomic_t is the kernel's.
 */
#ifndef KELO_KTYPES_H
#define KELO_KTYPES_H

#include "kelo_i2c_msg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define I2C_NAME_SIZE	20

struct work_struct;

struct i2c_client {
	unsigned short flags;
	unsigned short addr;
	char name[I2C_NAME_SIZE];
	struct i2c_adapter *adapter;
};

struct work_struct {
	void (*func)(struct work_struct *work);
};

/* State of the stand-in workqueue; guarded by its lock. */
struct delayed_work {
	struct work_struct work;	/* first, as in the kernel */
	struct delayed_work *next;	/* on the pending list */
	unsigned long long due_us;
	unsigned long long seq;		/* FIFO order among equal due times */
	int pending;
	int running;
	int canceling;
};

/* Storage for the stand-in's sleeping lock and its lock class. */
struct mutex {
	__attribute__((aligned(16))) unsigned char opaque[64];
	int lock_class;
};

typedef struct {
	int counter;
} atomic_t;

#ifdef __cplusplus
}
#endif

#endif /* KELO_KTYPES_H */
