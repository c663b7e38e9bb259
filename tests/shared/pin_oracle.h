// SPDX-License-Identifier: GPL-2.0
/*
 * pin_oracle.h - the twelve logical pins as the board is wired, written
 * out apart from the library's own table, so that a fault in one is not
 * copied into what the tests expect.
 */
#ifndef KELO_PIN_ORACLE_H
#define KELO_PIN_ORACLE_H

#include "kelo_ap.h"

struct pin_oracle {
	int line;	/* bridge GPIO line */
	bool readable;
	bool drivable;
};

inline constexpr pin_oracle pin_oracle_table[KELO_PIO_COUNT] = {
	{ 20, true, true }, { 21, true, true }, { 22, true, true }, { 23, true, true },
	{ 19, true, true }, { 18, true, true }, { 17, true, true }, { 16, true, true },
	{ 5, false, true }, { 6, false, true }, { 7, false, true }, { 8, true, false },
};

#endif /* KELO_PIN_ORACLE_H */
