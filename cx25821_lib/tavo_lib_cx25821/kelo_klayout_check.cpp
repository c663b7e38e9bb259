// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_klayout_check.cpp - the host records as C++ lays them out must be
 * the records as kernel C lays them out: both sides of the module share
 * them. No code; the build fails here when the two views part.
 */
#include "cx25821.h"

#define KELO_K_AT(type, member, off) \
	static_assert(__builtin_offsetof(type, member) == (off), \
		      #type "." #member " sits where kernel C puts it")

static_assert(sizeof(struct cx25821_i2c) == KELO_K_CX25821_I2C_SIZE, "cx25821_i2c size");
static_assert(alignof(struct cx25821_i2c) == KELO_K_CX25821_I2C_ALIGN, "cx25821_i2c alignment");
KELO_K_AT(struct cx25821_i2c, i2c_client, KELO_K_CX25821_I2C_CLIENT);
KELO_K_AT(struct cx25821_i2c, i2c_period, KELO_K_CX25821_I2C_PERIOD);

static_assert(sizeof(struct cx25821_dev) == KELO_K_CX25821_DEV_SIZE, "cx25821_dev size");
static_assert(alignof(struct cx25821_dev) == KELO_K_CX25821_DEV_ALIGN, "cx25821_dev alignment");
KELO_K_AT(struct cx25821_dev, i2c_bus_ptr, KELO_K_CX25821_DEV_BUS);
KELO_K_AT(struct cx25821_dev, work, KELO_K_CX25821_DEV_WORK);
KELO_K_AT(struct cx25821_dev, wdt_tog, KELO_K_CX25821_DEV_WDT_TOG);
KELO_K_AT(struct cx25821_dev, wdt_flag, KELO_K_CX25821_DEV_WDT_FLAG);
KELO_K_AT(struct cx25821_dev, mcu_info, KELO_K_CX25821_DEV_MCU_INFO);
KELO_K_AT(struct cx25821_dev, kelo_lock, KELO_K_CX25821_DEV_LOCK);
KELO_K_AT(struct cx25821_dev, kelo_state, KELO_K_CX25821_DEV_STATE);
