/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_ap.h - interface of the TAVO kelo-z7-r10 board library, shared by
 * the library, the host capture driver and user space.
 *
 * Plain C that also compiles as C++, in the kernel and in a user program.
 * It includes nothing: fixed-width types come from the compiler's own
 * predefined macros, and the command numbers are composed here with the
 * kernel's ioctl bit layout, then checked against their literal values.
 */
#ifndef KELO_AP_H
#define KELO_AP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef __UINT8_TYPE__ kelo_u8;
typedef __UINT16_TYPE__ kelo_u16;
typedef __UINT32_TYPE__ kelo_u32;

struct i2c_adapter;
struct i2c_msg;
struct cx25821_dev;

/* Host operations handed to the library at bind. */
typedef int (*i2c_xferp)(struct i2c_adapter *adap, struct i2c_msg *msgs,
			 int num);
typedef void (*cx25821_set_gpiopin_logicvaluep)(struct cx25821_dev *dev,
						int gpio_number,
						int pin_logic_value);
typedef kelo_u32 (*cx25821_get_gpiopin_logicvaluep)(struct cx25821_dev *dev,
						    int gpio_number);

/* Board controller identity, as KELO_MCU_INFO copies it out. */
struct mcu_info_s {
	kelo_u8 version;
	kelo_u8 reversion;
	kelo_u8 card_id;
	kelo_u8 board_id;
};

/* Pin command record of KELO_GPIO; num is the logical pin, 0 to 11. */
struct kelo_gpio_s {
	kelo_u32 cmd;
	kelo_u32 num;
	kelo_u32 value;
};

#define KELO_GPIO_GET	1	/* read the pin into value */
#define KELO_GPIO_SET	2	/* drive the pin: value 0 low, else high */

#define KELO_PIO_COUNT	12	/* logical pins 0 to KELO_PIO_COUNT - 1 */

/*
 * Capabilities of the logical pins, bit N for pin N, so that user space
 * can tell why a pin command was refused without asking the board.
 */
#define KELO_PIO_READABLE_MASK	0x8ffu	/* pins 0-7 and 11 */
#define KELO_PIO_DRIVABLE_MASK	0x7ffu	/* pins 0-10 */

/* Watchdog modes of KELO_WDT. */
#define KELO_WDT_ON		1	/* kick, and switch the controller's watchdog on */
#define KELO_WDT_OFF		2	/* stop kicking, switch the controller's watchdog off */
#define KELO_WDT_KICK		98	/* kick only */
#define KELO_WDT_NOKICK		99	/* stop kicking only */

/* The kernel's ioctl number layout: nr 0-7, type 8-15, size 16-29, dir 30-31. */
#define KELO_IOC_WRITE	1u	/* data from the caller to the library */
#define KELO_IOC_READ	2u	/* data from the library to the caller */
#define KELO_IOC(dir, type, nr, size) \
	(((dir) << 30) | ((kelo_u32)(size) << 16) | ((type) << 8) | (nr))
#define KELO_IOC_TYPE	0x69u	/* 'i' */

/* The fields of a command number, as the kernel's _IOC_DIR/_IOC_TYPE/... give them. */
#define KELO_IOC_DIR(cmd)	(((kelo_u32)(cmd) >> 30) & 0x3u)
#define KELO_IOC_SIZE(cmd)	(((kelo_u32)(cmd) >> 16) & 0x3fffu)
#define KELO_IOC_TYPE_OF(cmd)	(((kelo_u32)(cmd) >> 8) & 0xffu)
#define KELO_IOC_NR(cmd)	((kelo_u32)(cmd) & 0xffu)

#define KELO_GPIO	KELO_IOC(KELO_IOC_WRITE, KELO_IOC_TYPE, 0u, sizeof(struct kelo_gpio_s))
#define KELO_WDT	KELO_IOC(KELO_IOC_WRITE, KELO_IOC_TYPE, 1u, sizeof(kelo_u32))
#define KELO_MCU_INFO	KELO_IOC(KELO_IOC_READ, KELO_IOC_TYPE, 2u, sizeof(struct mcu_info_s))
#define KELO_I2C_SCAN	KELO_IOC(KELO_IOC_READ, KELO_IOC_TYPE, 3u, sizeof(kelo_u32))
#define KELO_REG114_LO	KELO_IOC(KELO_IOC_WRITE, KELO_IOC_TYPE, 5u, sizeof(kelo_u32))
#define KELO_REG114_HI	KELO_IOC(KELO_IOC_WRITE, KELO_IOC_TYPE, 6u, sizeof(kelo_u32))

#ifdef __cplusplus
#define KELO_AP_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define KELO_AP_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

KELO_AP_ASSERT(sizeof(struct mcu_info_s) == 4, "mcu_info_s is 4 bytes");
KELO_AP_ASSERT(sizeof(struct kelo_gpio_s) == 12, "kelo_gpio_s is 12 bytes");
KELO_AP_ASSERT(KELO_GPIO == 0x400C6900u, "KELO_GPIO number");
KELO_AP_ASSERT(KELO_WDT == 0x40046901u, "KELO_WDT number");
KELO_AP_ASSERT(KELO_MCU_INFO == 0x80046902u, "KELO_MCU_INFO number");
KELO_AP_ASSERT(KELO_I2C_SCAN == 0x80046903u, "KELO_I2C_SCAN number");
KELO_AP_ASSERT(KELO_REG114_LO == 0x40046905u, "KELO_REG114_LO number");
KELO_AP_ASSERT(KELO_REG114_HI == 0x40046906u, "KELO_REG114_HI number");
KELO_AP_ASSERT(KELO_IOC_SIZE(KELO_GPIO) == 12 && KELO_IOC_DIR(KELO_MCU_INFO) == KELO_IOC_READ &&
	       KELO_IOC_TYPE_OF(KELO_WDT) == KELO_IOC_TYPE && KELO_IOC_NR(KELO_REG114_HI) == 6,
	       "the field accessors take a command number apart again");

#ifdef __cplusplus
}
#endif

#endif /* KELO_AP_H */
