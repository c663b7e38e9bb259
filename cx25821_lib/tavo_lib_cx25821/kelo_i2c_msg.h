/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_i2c_msg.h - the kernel's I2C message, as C++ and user space see it:
 * the layout of the kernel's user-space ABI for I2C_RDWR. C and C++, no
 * includes; kernel C takes <linux/i2c.h> instead.
 */
#ifndef KELO_I2C_MSG_H
#define KELO_I2C_MSG_H

#ifdef __cplusplus
extern "C" {
#endif

#define I2C_M_RD	0x0001	/* read message */

struct i2c_adapter;

struct i2c_msg {
	__UINT16_TYPE__ addr;	/* 7-bit address */
	__UINT16_TYPE__ flags;
	__UINT16_TYPE__ len;
	__UINT8_TYPE__ *buf;
};

#ifdef __cplusplus
}
#endif

#endif /* KELO_I2C_MSG_H */
