/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_simhost_ioctl.h - what user space may rely on in the simulated host
 * module kelo_simhost, beyond the library's commands of kelo_ap.h.
 * Plain C, no includes; usable from the kernel and from user programs.
 *
 * Each board is a character device /dev/kelo<N>. Its ioctl hands every
 * command of the library's type 'i' (KELO_IOC_TYPE) to the library, and
 * answers the rest itself:
 *
 *   KELO_SIMHOST_NOP	does nothing and returns 0, without entering the
 *			library: the cost of the ioctl road itself, as a
 *			baseline for benchmarks. Its type, 'k' (0x6b), is not
 *			the library's 'i', so it can never shadow a command.
 *   any other type	-ENOTTY, as from any driver for a command it does
 *			not know (isatty() asks with the terminal's TCGETS)
 *
 * A command for a board that is not bound fails with -ENODEV, unless the
 * board's forward_unbound is set. A process waiting for a bind or unbind
 * to end (which may wait for a tick inside set-pin) can be killed.
 *
 * Each board's bus is an i2c_adapter. The library's transfers meet the
 * board's faults as the board makes them; every other caller (i2c-dev,
 * the i2c-tools) gets the I2C core's contract: a result in [-4095, -1] or
 * [0, num], and no success with a read left partly unfilled. So a short
 * reply, or a device with fewer bytes than asked, is -EPROTO, and a
 * "result" fault of a count of messages (nothing moved) or of a value
 * outside the errno range is -EIO; "result" faults of 0 or an errno stay.
 *
 * Per board, debugfs holds KELO_SIMHOST_DEBUGFS "/board<N>/" and in it:
 *   record	the device and bus records and the host's own counters,
 *		one "name=value" per line
 *   pins	every kept set-pin call, oldest first: "<seq> <us> <line> <level>"
 *		(from the library and from gpiolib alike); writing clears it
 *   levels	the 32 line levels as one hex word; writing one sets them all
 *		without a set-pin call (inputs driven from outside the board)
 *   xfers	every kept transfer call, oldest first, one per line; writing
 *		clears the log
 *   mcu	the board controller's state, "name=value" per line
 *   regs	the register block, "<reg> <value>" per line; writing
 *		"<reg> <value>" sets a register
 *   faults	the board model's active faults, "<kind> <addr7> <param>
 *		<skip>" per line, a late reply as the controller's (addr7
 *		0xffff); writing "<kind> <addr7> <param> [<skip>]" adds one,
 *		writing "clear" removes them all. The kinds, their names
 *		and their parameters' bounds are the board model's table
 *		(host/board, fault_kinds); a kind it does not name, or a
 *		parameter or skip outside its bounds, is -EINVAL
 *   bound	0 or 1; writing 0 unbinds the board, 1 binds it
 *   has_bus	1 when bind hands the library a bus record; writing 0 makes
 *		the next binds leave i2c_bus_ptr NULL
 *   forward_unbound  0 (default): the host answers -ENODEV itself for a
 *		command while the board is not bound; 1: it hands such
 *		commands to the library all the same, as a misbehaving host
 *		would
 *   zero_record  write-only; writing 1 to a board that is not bound
 *		zero-fills its device record, and its bus record as bind
 *		needs it, as a host does for a new board: to the library
 *		the board has never been bound. -EBUSY while bound, -EINVAL
 *		for any other value
 *   setpin_delay_ms  a sleep inside every set-pin call after it has been
 *		recorded, to hold a tick inside the host for a while: 0 to
 *		KELO_SIMHOST_SETPIN_DELAY_MAX_MS, larger is -EINVAL; a fatal
 *		signal ends a command's sleep early
 *   xfer_delay_us  a sleep after every transfer of the library (a slow
 *		bus), at most KELO_SIMHOST_XFER_DELAY_MAX_US (larger is taken
 *		as that)
 *   ioctl_unserialised  0 (default); 1: the ioctl hands every command to
 *		the library without waiting for a bind or unbind under way and
 *		whatever the board's state, as a host whose ioctl is not
 *		serialised against its remove
 *   lock_cycle  0 (default); 1: the ioctl holds a host mutex around the
 *		library call, and the library's transfers during a bind take
 *		the same mutex: the board lock and it in both orders, which
 *		lockdep reports (a demonstration: do not run both at once)
 *
 * The record's calls_unbound counts the host operations (transfer,
 * set-pin, get-pin) the library called between the return of an unbind
 * and the next bind: 0 when the library keeps its lifetime rule.
 */
#ifndef KELO_SIMHOST_IOCTL_H
#define KELO_SIMHOST_IOCTL_H

#define KELO_SIMHOST_IOC_TYPE	0x6bu	/* 'k' */
#define KELO_SIMHOST_NOP	((KELO_SIMHOST_IOC_TYPE << 8) | 0u)	/* _IO('k', 0) */

#define KELO_SIMHOST_DEVICE	"/dev/kelo"	/* followed by the board number */
#define KELO_SIMHOST_DEBUGFS	"/sys/kernel/debug/kelo_simhost"
#define KELO_SIMHOST_GPIO_LABEL	"kelo_simhost."	/* gpio_chip label, then the board number */
#define KELO_SIMHOST_I2C_NAME	"kelo_simhost "	/* i2c_adapter name, then the board number */

/*
 * Bounds of the debugfs knobs; a larger value is -EINVAL. An unbind waits
 * for a tick inside set-pin, so the set-pin delay bounds how long it may.
 * The late reply's is the board model's, restated for user space.
 */
#define KELO_SIMHOST_SETPIN_DELAY_MAX_MS	3000u
#define KELO_SIMHOST_LATE_REPLY_MAX_US		10000000u
#define KELO_SIMHOST_XFER_DELAY_MAX_US		100000u

/* The host's own clock-period word, which controller transactions must keep. */
#define KELO_SIMHOST_PERIOD	0x000186A0u

/*
 * The board model wants the controller's reply no sooner than 20 ms after
 * its request. The library sleeps on a high-resolution timer of the same
 * clock the model's times come from, at least 20 ms.
 */
#define KELO_SIMHOST_MCU_REPLY_US	20000u

#endif /* KELO_SIMHOST_IOCTL_H */
