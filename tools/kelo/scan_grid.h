// SPDX-License-Identifier: GPL-2.0
/*
 * scan_grid.h - reading a scan's answers from the kernel log, and showing
 * them in i2cdetect's grid.
 */
#ifndef KELO_SCAN_GRID_H
#define KELO_SCAN_GRID_H

#include <set>
#include <string>

/* 7-bit addresses of the "Find 0x%x dev" lines in log text. */
std::set<unsigned> scan_found_in_log(const std::string &log);
/* Rows 00 to 70 of 16 addresses each; "--" where nothing answered. */
std::string scan_grid(const std::set<unsigned> &addrs7);

#endif /* KELO_SCAN_GRID_H */
