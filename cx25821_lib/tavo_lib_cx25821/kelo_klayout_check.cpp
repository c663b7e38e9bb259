// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_klayout_check.cpp - every layout the two halves of the module share,
 * checked in one place: the kernel types as the C++ view kelo_ktypes.h
 * gives them, and the host records as C++ lays them out, against the
 * numbers kernel C gave (kelo_klayout.c). No code; the build fails here
 * when the two views part.
 */
#include "cx25821.h"

// Both operands are stringized before macro expansion, so a failing assert names the C++
// expression and the KELO_K_ constant rather than bare numbers. The comma inside
// __builtin_offsetof is harmless because its parentheses keep it within one macro argument.
#define KELO_K_SAME(a, b) static_assert((a) == (b), #a " matches the kernel's " #b)

// A flag value, not a layout: the header spells it out by hand, so it could differ from the
// kernel's without moving any member.
KELO_K_SAME(I2C_M_RD, KELO_K_I2C_M_RD);
KELO_K_SAME(sizeof(struct i2c_msg), KELO_K_I2C_MSG_SIZE);
KELO_K_SAME(alignof(struct i2c_msg), KELO_K_I2C_MSG_ALIGN);
KELO_K_SAME(__builtin_offsetof(struct i2c_msg, addr), KELO_K_I2C_MSG_ADDR);
KELO_K_SAME(__builtin_offsetof(struct i2c_msg, flags), KELO_K_I2C_MSG_FLAGS);
KELO_K_SAME(__builtin_offsetof(struct i2c_msg, len), KELO_K_I2C_MSG_LEN);
KELO_K_SAME(__builtin_offsetof(struct i2c_msg, buf), KELO_K_I2C_MSG_BUF);
// Offsets alone would miss a wider len: with 8-byte pointers, len at 4 could grow from 2 to 4
// bytes and buf would still start at 8. The null pointer is never followed, since sizeof does not
// evaluate its operand.
KELO_K_SAME(sizeof(((struct i2c_msg *)0)->len), KELO_K_I2C_MSG_LEN_SIZE);

KELO_K_SAME(sizeof(struct i2c_client), KELO_K_I2C_CLIENT_SIZE);
KELO_K_SAME(alignof(struct i2c_client), KELO_K_I2C_CLIENT_ALIGN);
// flags and addr are declared by hand as two shorts, at 0 and 2, so these checks can really fail.
// adapter is placed by padding computed from the kernel's offset: for 24, the filler is 24 - 4 =
// 20 bytes.
KELO_K_SAME(__builtin_offsetof(struct i2c_client, flags), KELO_K_I2C_CLIENT_FLAGS);
KELO_K_SAME(__builtin_offsetof(struct i2c_client, addr), KELO_K_I2C_CLIENT_ADDR);
KELO_K_SAME(__builtin_offsetof(struct i2c_client, adapter), KELO_K_I2C_CLIENT_ADAPTER);
KELO_K_SAME(sizeof(((struct i2c_client *)0)->flags), KELO_K_I2C_CLIENT_FLAGS_SIZE);
KELO_K_SAME(sizeof(((struct i2c_client *)0)->addr), KELO_K_I2C_CLIENT_ADDR_SIZE);

KELO_K_SAME(sizeof(struct work_struct), KELO_K_WORK_STRUCT_SIZE);
KELO_K_SAME(alignof(struct work_struct), KELO_K_WORK_STRUCT_ALIGN);
KELO_K_SAME(sizeof(struct delayed_work), KELO_K_DELAYED_WORK_SIZE);
KELO_K_SAME(alignof(struct delayed_work), KELO_K_DELAYED_WORK_ALIGN);
// The view puts work at offset 0 whatever the kernel does, so a kernel that moved it would be
// caught here.
KELO_K_SAME(__builtin_offsetof(struct delayed_work, work), KELO_K_DELAYED_WORK_WORK);
KELO_K_SAME(sizeof(struct mutex), KELO_K_MUTEX_SIZE);
KELO_K_SAME(alignof(struct mutex), KELO_K_MUTEX_ALIGN);
// Unlike the opaque types, atomic_t is a plain int in the view, its size not taken from the
// kernel's numbers.
KELO_K_SAME(sizeof(atomic_t), KELO_K_ATOMIC_SIZE);
KELO_K_SAME(alignof(atomic_t), KELO_K_ATOMIC_ALIGN);

#define KELO_K_AT(type, member, off) \
	static_assert(__builtin_offsetof(type, member) == (off), \
		      #type "." #member " sits where kernel C puts it")

static_assert(sizeof(struct cx25821_i2c) == KELO_K_CX25821_I2C_SIZE, "cx25821_i2c size");
static_assert(alignof(struct cx25821_i2c) == KELO_K_CX25821_I2C_ALIGN, "cx25821_i2c alignment");
KELO_K_AT(struct cx25821_i2c, i2c_client, KELO_K_CX25821_I2C_CLIENT);
KELO_K_AT(struct cx25821_i2c, i2c_period, KELO_K_CX25821_I2C_PERIOD);

static_assert(sizeof(struct cx25821_dev) == KELO_K_CX25821_DEV_SIZE, "cx25821_dev size");
static_assert(alignof(struct cx25821_dev) == KELO_K_CX25821_DEV_ALIGN, "cx25821_dev alignment");
// Size and alignment would still match if two members of equal size changed places, hence the
// offsets. Each constant needs its KELO_OFFSET line in kelo_klayout.c, or the name is undefined
// here.
KELO_K_AT(struct cx25821_dev, i2c_bus_ptr, KELO_K_CX25821_DEV_BUS);
KELO_K_AT(struct cx25821_dev, work, KELO_K_CX25821_DEV_WORK);
KELO_K_AT(struct cx25821_dev, wdt_tog, KELO_K_CX25821_DEV_WDT_TOG);
KELO_K_AT(struct cx25821_dev, wdt_flag, KELO_K_CX25821_DEV_WDT_FLAG);
KELO_K_AT(struct cx25821_dev, mcu_info, KELO_K_CX25821_DEV_MCU_INFO);
KELO_K_AT(struct cx25821_dev, kelo_lock, KELO_K_CX25821_DEV_LOCK);
KELO_K_AT(struct cx25821_dev, kelo_bind_lock, KELO_K_CX25821_DEV_BIND_LOCK);
KELO_K_AT(struct cx25821_dev, kelo_users, KELO_K_CX25821_DEV_USERS);
KELO_K_AT(struct cx25821_dev, kelo_state, KELO_K_CX25821_DEV_STATE);
KELO_K_AT(struct cx25821_dev, kelo_faces, KELO_K_CX25821_DEV_FACES);
KELO_K_AT(struct cx25821_dev, kelo_wdt_owned, KELO_K_CX25821_DEV_WDT_OWNED);
KELO_K_AT(struct cx25821_dev, kelo_pin_out, KELO_K_CX25821_DEV_PIN_OUT);
KELO_K_AT(struct cx25821_dev, kelo_pin_levels, KELO_K_CX25821_DEV_PIN_LEVELS);
KELO_K_AT(struct cx25821_dev, kelo_wdt_mcu_on, KELO_K_CX25821_DEV_WDT_MCU_ON);
KELO_K_AT(struct cx25821_dev, kelo_wdt_prior, KELO_K_CX25821_DEV_WDT_PRIOR);
KELO_K_AT(struct cx25821_dev, kelo_wdt_waiting, KELO_K_CX25821_DEV_WDT_WAITING);
