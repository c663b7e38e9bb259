// SPDX-License-Identifier: GPL-2.0
/*
 * test_results.h - the results as every test spells them: the kernel's
 * errno values, negated, as the command entry (and the host's ioctl around
 * it) returns them.
 */
#ifndef KELO_TEST_RESULTS_H
#define KELO_TEST_RESULTS_H

inline constexpr long res_eintr = -4;	/* killed while waiting for the board */
inline constexpr long res_eio = -5;	/* register 0x114 could not be read */
inline constexpr long res_efault = -14;	/* a copy failed, or a pin was refused */
inline constexpr long res_ebusy = -16;	/* the watchdog device owns kicking */
inline constexpr long res_enodev = -19;	/* the board is not bound */
inline constexpr long res_einval = -22;	/* no such command, or a value out of range */
inline constexpr long res_enotty = -25;	/* the host: not a command type of the library */

#endif /* KELO_TEST_RESULTS_H */
