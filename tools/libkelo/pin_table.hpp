// SPDX-License-Identifier: GPL-2.0
/*
 * pin_table.hpp - the board's logical pins as the tools show them: the
 * bridge GPIO line behind each pin and what it can do.
 *
 * The library's own table is private to it; this copy is for people
 * reading `kelo pins`. The tests check it against kelo_ap.h's masks and
 * against the lines that the simulated board sees move.
 */
#ifndef PIN_TABLE_HPP
#define PIN_TABLE_HPP

#include "kelo_ap.h"

namespace kelo {

struct pin_row {
	unsigned pin;	/* logical pin, as the commands name it */
	unsigned line;	/* bridge GPIO line */
	bool read;
	bool drive;
};

/* Pins 4 to 7 run down from line 19 to 16; pins 8 to 10 are the fixed output lines. */
constexpr pin_row pin_table[KELO_PIO_COUNT] = {
	{ 0, 20, true, true },  { 1, 21, true, true },  { 2, 22, true, true },
	{ 3, 23, true, true },  { 4, 19, true, true },  { 5, 18, true, true },
	{ 6, 17, true, true },  { 7, 16, true, true },  { 8, 5, false, true },
	{ 9, 6, false, true },  { 10, 7, false, true }, { 11, 8, true, false },
};

/* The bridge line the keep-alive tick toggles while kicking is on, and its pin. */
constexpr unsigned kick_line = 7;
constexpr unsigned kick_pin = 10;
static_assert(pin_table[kick_pin].line == kick_line, "the kick line is pin 10's");

} // namespace kelo

#endif /* PIN_TABLE_HPP */
