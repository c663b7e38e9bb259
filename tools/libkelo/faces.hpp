// SPDX-License-Identifier: GPL-2.0
/*
 * faces.hpp - finding a board's gpio_chip and watchdog device in sysfs, as
 * gpiolib and the watchdog core name them (gpiochipN, watchdogN). Behind
 * libkelo_board_gpiochip() and libkelo_board_watchdog(); not installed.
 *
 * The library gives both the board's I2C adapter as parent device, and
 * the host gives the adapter and the board's device node one parent (the
 * board's PCI function): a face whose adapter's parent holds the node's
 * device is the board's. Where sysfs shows no such parent (a node of a virtual device),
 * the label decides: the library labels both "kelo-z7-r10 ADAPTER",
 * ADAPTER being the name of the board's I2C adapter, which the host ends
 * with the board's number.
 */
#ifndef KELO_FACES_HPP
#define KELO_FACES_HPP

#include <cstddef>
#include <string>
#include <vector>

namespace kelo {

enum class face_kind { gpiochip, watchdog };

/* A registered device: its name, its label (or identity), its host's sysfs path. */
struct named_face {
	std::string name;
	std::string label;
	std::string host = "";	/* the parent of its I2C adapter; "" where it has none */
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

/*
 * The board's face of kind under root: the one whose host holds node_dev
 * (the sysfs path of the node's device; "" for none), the nearest where
 * several do, else by the label and board (-1: not known).
 */
std::string board_face(const std::string &root, const std::string &node_dev, int board, face_kind kind);
/* The same for the device node at path: its device from root/sys/dev/char. */
std::string find_board_face(const std::string &root, const std::string &path, face_kind kind);

/* found copied into name: 0, -ENOENT for "", -ENOSPC, -EINVAL for no name. */
int face_name(const std::string &found, char *name, std::size_t len);

} // namespace kelo

#endif /* KELO_FACES_HPP */
