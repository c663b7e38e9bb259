// SPDX-License-Identifier: GPL-2.0
/*
 * board_faces.h - a board's gpio_chip and watchdog device, as gpiolib and
 * the watchdog core name them (gpiochipN, watchdogN).
 */
#ifndef KELO_BOARD_FACES_H
#define KELO_BOARD_FACES_H

#include <string>

/* "" where the board has none (not bound, or a library without them). */
struct board_faces {
	std::string gpiochip;
	std::string watchdog;
	/*
	 * The watchdog device as sysfs shows it, as wdctl does, without
	 * opening it: "" for what the kernel does not show (time left needs a
	 * driver that tells it).
	 */
	std::string wdt_state;	/* "active" or "inactive" */
	std::string wdt_timeout;	/* seconds */
	std::string wdt_timeleft;	/* seconds */
	std::string wdt_nowayout;	/* "0" or "1" */
	std::string wdt_bootstatus;	/* WDIOF_* bits, decimal */
};

/* The board's at device node path, found by the client library, with the watchdog's state. */
board_faces sysfs_board_faces(const std::string &path);

/* Fills f's wdt_* from sys/class/watchdog/f.watchdog under root. */
void sysfs_watchdog_state(const std::string &root, board_faces *f);

#endif /* KELO_BOARD_FACES_H */
