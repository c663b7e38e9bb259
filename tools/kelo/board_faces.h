// SPDX-License-Identifier: GPL-2.0
/*
 * board_faces.h - a board's gpio_chip and watchdog device, as gpiolib and
 * the watchdog core name them (gpiochipN, watchdogN).
 *
 * The library labels both "kelo-z7-r10 ADAPTER", ADAPTER being the name of
 * the board's I2C adapter, which the host ends with the board's number.
 */
#ifndef KELO_BOARD_FACES_H
#define KELO_BOARD_FACES_H

#include <string>
#include <vector>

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

/* A registered device: its name and its label (or identity). */
struct named_face {
	std::string name;
	std::string label;
};

/*
 * The name of the board's own among faces: the library's label whose last
 * word is the board's number; a label of the library without a number
 * only where it is the only one. "" if none is the board's; board -1:
 * a device whose number is not known.
 */
std::string pick_board_face(const std::vector<named_face> &faces, int board);

/*
 * From sysfs under root ("/" on a system): the gpio chips of
 * sys/bus/gpio/devices, their labels as their character devices under
 * root/dev tell them, and the watchdogs of sys/class/watchdog with their
 * identity. Opens no watchdog device, which would start it.
 */
std::vector<named_face> sysfs_gpiochips(const std::string &root);
std::vector<named_face> sysfs_watchdogs(const std::string &root);
/* Fills f's wdt_* from sys/class/watchdog/f.watchdog under root. */
void sysfs_watchdog_state(const std::string &root, board_faces *f);

#endif /* KELO_BOARD_FACES_H */
