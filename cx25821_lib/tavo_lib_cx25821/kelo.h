/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo.h - internal interface of the kelo-z7-r10 board library: the pin
 * table entry and the operations shared across the library.
 *
 * The operations have C linkage so that the module's symbol table and the
 * tests name them as the library does; only the three kelo_z7_r10_ entry
 * points are exported to other modules.
 */
#ifndef KELO_H
#define KELO_H

#include "cx25821.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PIO_DIR_IN	1	/* the pin can be read */
#define PIO_DIR_OUT	2	/* the pin can be driven */

#define KELO_PIN_KICK	10	/* the logical pin of the kick line, bridge line 7 */

/* Programmable I/O table entry: logical pin -> bridge GPIO line. */
struct pio_s {
	int num;	/* bridge GPIO line */
	int dir;	/* PIO_DIR_IN | PIO_DIR_OUT */
};

/* Host operations stored by the latest bind, one set for all boards. */
extern cx25821_set_gpiopin_logicvaluep set_gpiopin;
extern cx25821_get_gpiopin_logicvaluep get_gpiopin;

/* Module load and unload hooks. */
int tavo_lib_init(void);
void tavo_lib_remove(void);

/* Board I2C transactions; bus is the device's i2c_bus_ptr. */
int cx25821_i2c_read2(struct cx25821_i2c *bus, kelo_u16 reg_addr, int *value);
int cx25821_i2c_write2(struct cx25821_i2c *bus, kelo_u16 reg_addr, int value);
int kelo_i2c_write_mcu(struct cx25821_i2c *bus, kelo_u8 device_addr,
		       kelo_u8 *data, int len);
int kelo_i2c_read_mcu(struct cx25821_i2c *bus, kelo_u8 device_addr,
		      kelo_u8 reg_addr, kelo_u8 *data, int len);
int kelo_i2c_poll(struct cx25821_i2c *bus, kelo_u8 device_addr);
int get_mcu_info(struct cx25821_dev *dev);

/*
 * The board's lifetime rule: every path that reaches the host's operations
 * for a board holds it between these two. kelo_board_get returns 0 with
 * the board held bound (its unbind waits for the matching put before it
 * returns), or -ENODEV when it is not bound; it never waits.
 */
int kelo_board_get(struct cx25821_dev *dev);
void kelo_board_put(struct cx25821_dev *dev);

/*
 * A command's log lines: the first one asks kelo_os_log_admit, the rest
 * follow its answer, so a command logs all its lines or none. NULL logs
 * always (bind, and the named functions above called on their own).
 */
struct kelo_log {
	int kind;	/* KELO_OS_LOG_COMMAND or KELO_OS_LOG_FACE */
	int asked;
	int admitted;
};

/* Keep-alive tick and watchdog modes. */
void kelo_work(struct work_struct *work);
/*
 * Return 0; -EBUSY while the watchdog device owns kicking; -EINTR when
 * killed waiting for the board lock, -ENODEV when the board's unbind began
 * meanwhile (all three change nothing).
 */
int kelo_wdt_set_mode(struct cx25821_dev *dev, kelo_u32 mode, kelo_u8 *buf);

/*
 * Pin command of KELO_GPIO, the whole road: copy in, hold the board, check
 * and work, let go, copy out. Return 0; -EFAULT on every refusal; -ENODEV
 * for a board that is not bound; -EBUSY for a drive of the kick line while
 * the watchdog device owns kicking.
 */
long kelo_gpio_cmd(struct cx25821_dev *dev, unsigned long arg);

/*
 * The pin command's steps, shared with the gpio_chip face. num is a logical
 * pin below KELO_PIO_COUNT, checked by the caller. A refusal logs the pin
 * command's line (through log) and makes no host call.
 */
int kelo_pin_caps(kelo_u32 num);	/* PIO_DIR_IN | PIO_DIR_OUT of the table */
/* Return 0, or -EFAULT when the table lacks dir for the pin. */
int kelo_pin_check(kelo_u32 num, int dir, struct kelo_log *log);
/* Return the pin's level (0 or 1), or -EFAULT for a pin that cannot be read. */
int kelo_pin_read(struct cx25821_dev *dev, kelo_u32 num, struct kelo_log *log);
/* Drives level 1 for any value but 0. Return 0, or -EFAULT. */
int kelo_pin_drive(struct cx25821_dev *dev, kelo_u32 num, kelo_u32 value,
		   struct kelo_log *log);
/* The level the library last drove on the pin (0 or 1): bind's, a drive's, a kick's. */
int kelo_pin_driven(struct cx25821_dev *dev, kelo_u32 num);

/* One kick of line 7, in the tick's alternation; shared with the watchdog face. */
void kelo_wdt_kick(struct cx25821_dev *dev);
/*
 * The watchdog device takes kicking (the controller told on, and the tick
 * stops kicking) or gives it back, leaving the watchdog as the device
 * found it: switched on through KELO_WDT, it stays on with the tick
 * kicking; else the controller is told off. Both wait for the board lock
 * ahead of the commands queued on it, and never give up waiting. Return
 * 0; -ENODEV when the board's unbind began meanwhile; the controller
 * transfer's error (nothing changed: taking fails with kicking where it
 * was, giving back with the device still kicking).
 */
int kelo_wdt_take(struct cx25821_dev *dev, kelo_u8 *buf);
int kelo_wdt_give_back(struct cx25821_dev *dev, kelo_u8 *buf);

#ifdef __cplusplus
}
#endif

#endif /* KELO_H */
