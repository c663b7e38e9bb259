// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_klayout.c - sizes and offsets of the kernel types that the host
 * records embed, and of the records themselves, as kernel C sees them.
 *
 * Compiled to assembly only (never linked): every KELO_DEFINE leaves a
 * line "->NAME value" in the .s file, which the build turns into the
 * #defines of the kernel C++ view kelo_ktypes.h. The C++ side
 * static-asserts its own layout against these numbers, so a kernel whose
 * types differ from what C++ assumes fails to build.
 */
#include <linux/i2c.h>
#include <linux/mutex.h>
#include <linux/stddef.h>
#include <linux/types.h>
#include <linux/workqueue.h>

#include "cx25821.h"

#define KELO_DEFINE(sym, val) \
	asm volatile("\n.ascii \"->" #sym " %c0\"" : : "i" (val))

#define KELO_LAYOUT(sym, type) do { \
	KELO_DEFINE(sym##_SIZE, sizeof(type)); \
	KELO_DEFINE(sym##_ALIGN, __alignof__(type)); \
} while (0)

#define KELO_OFFSET(sym, type, member) \
	KELO_DEFINE(sym, offsetof(type, member))

#define KELO_MEMBER_SIZE(sym, type, member) \
	KELO_DEFINE(sym, sizeof_field(type, member))

/* main, as in the kernel's asm-offsets.c: it needs no prototype. */
int main(void)
{
	KELO_DEFINE(KELO_K_I2C_M_RD, I2C_M_RD);

	KELO_LAYOUT(KELO_K_I2C_MSG, struct i2c_msg);
	KELO_OFFSET(KELO_K_I2C_MSG_ADDR, struct i2c_msg, addr);
	KELO_OFFSET(KELO_K_I2C_MSG_FLAGS, struct i2c_msg, flags);
	KELO_OFFSET(KELO_K_I2C_MSG_LEN, struct i2c_msg, len);
	KELO_OFFSET(KELO_K_I2C_MSG_BUF, struct i2c_msg, buf);
	KELO_MEMBER_SIZE(KELO_K_I2C_MSG_LEN_SIZE, struct i2c_msg, len);

	KELO_LAYOUT(KELO_K_I2C_CLIENT, struct i2c_client);
	KELO_OFFSET(KELO_K_I2C_CLIENT_FLAGS, struct i2c_client, flags);
	KELO_OFFSET(KELO_K_I2C_CLIENT_ADDR, struct i2c_client, addr);
	KELO_OFFSET(KELO_K_I2C_CLIENT_ADAPTER, struct i2c_client, adapter);
	KELO_MEMBER_SIZE(KELO_K_I2C_CLIENT_FLAGS_SIZE, struct i2c_client, flags);
	KELO_MEMBER_SIZE(KELO_K_I2C_CLIENT_ADDR_SIZE, struct i2c_client, addr);

	KELO_LAYOUT(KELO_K_WORK_STRUCT, struct work_struct);
	KELO_LAYOUT(KELO_K_DELAYED_WORK, struct delayed_work);
	KELO_OFFSET(KELO_K_DELAYED_WORK_WORK, struct delayed_work, work);
	KELO_LAYOUT(KELO_K_MUTEX, struct mutex);
	KELO_LAYOUT(KELO_K_ATOMIC, atomic_t);

	KELO_LAYOUT(KELO_K_CX25821_I2C, struct cx25821_i2c);
	KELO_OFFSET(KELO_K_CX25821_I2C_CLIENT, struct cx25821_i2c, i2c_client);
	KELO_OFFSET(KELO_K_CX25821_I2C_PERIOD, struct cx25821_i2c, i2c_period);

	KELO_LAYOUT(KELO_K_CX25821_DEV, struct cx25821_dev);
	KELO_OFFSET(KELO_K_CX25821_DEV_BUS, struct cx25821_dev, i2c_bus_ptr);
	KELO_OFFSET(KELO_K_CX25821_DEV_WORK, struct cx25821_dev, work);
	KELO_OFFSET(KELO_K_CX25821_DEV_WDT_TOG, struct cx25821_dev, wdt_tog);
	KELO_OFFSET(KELO_K_CX25821_DEV_WDT_FLAG, struct cx25821_dev, wdt_flag);
	KELO_OFFSET(KELO_K_CX25821_DEV_MCU_INFO, struct cx25821_dev, mcu_info);
	KELO_OFFSET(KELO_K_CX25821_DEV_LOCK, struct cx25821_dev, kelo_lock);
	KELO_OFFSET(KELO_K_CX25821_DEV_BIND_LOCK, struct cx25821_dev, kelo_bind_lock);
	KELO_OFFSET(KELO_K_CX25821_DEV_USERS, struct cx25821_dev, kelo_users);
	KELO_OFFSET(KELO_K_CX25821_DEV_STATE, struct cx25821_dev, kelo_state);
	KELO_OFFSET(KELO_K_CX25821_DEV_FACES, struct cx25821_dev, kelo_faces);
	KELO_OFFSET(KELO_K_CX25821_DEV_WDT_OWNED, struct cx25821_dev, kelo_wdt_owned);
	KELO_OFFSET(KELO_K_CX25821_DEV_PIN_OUT, struct cx25821_dev, kelo_pin_out);
	KELO_OFFSET(KELO_K_CX25821_DEV_PIN_LEVELS, struct cx25821_dev, kelo_pin_levels);
	KELO_OFFSET(KELO_K_CX25821_DEV_WDT_MCU_ON, struct cx25821_dev, kelo_wdt_mcu_on);
	KELO_OFFSET(KELO_K_CX25821_DEV_WDT_PRIOR, struct cx25821_dev, kelo_wdt_prior);
	KELO_OFFSET(KELO_K_CX25821_DEV_WDT_WAITING, struct cx25821_dev, kelo_wdt_waiting);
	return 0;
}
