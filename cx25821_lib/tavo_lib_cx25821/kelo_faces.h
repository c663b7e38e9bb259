/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_faces.h - the board in the kernel's own frameworks: its pins as a
 * gpio_chip and its watchdog as a watchdog device, one of each per bound
 * board. The callbacks below are the faces' operations; the glue
 * (kelo_faces_glue.c) hands them to gpiolib and the watchdog core, the
 * user-space stand-ins to the tests. Each enters the core through the
 * same steps as the pin command and the watchdog modes, with the board
 * held bound for the call.
 *
 * Pins are the logical pins 0 to 11 of the pin table; a pin is a gpiolib
 * line offset. Every callback returns a negative errno on error: -ENODEV
 * for a board that is not bound, -EINVAL for what the pin table refuses
 * (a drive of a pin that cannot be driven, an input of one that cannot be
 * read; the pin command's log line, rate-limited, no host call).
 */
#ifndef KELO_FACES_H
#define KELO_FACES_H

#include "cx25821.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Line directions as gpiolib numbers them (GPIO_LINE_DIRECTION_*). */
#define KELO_LINE_OUT	0
#define KELO_LINE_IN	1

/* Line names, by logical pin: "pin0" ... "pin11"; pin 10 is "pin10-kick". */
extern const char *const kelo_pin_names[KELO_PIO_COUNT];

/*
 * The fixed lines' direction from the table; pins 0 to 7 as last set
 * through the chip, input after bind.
 */
int kelo_face_pin_get_direction(struct cx25821_dev *dev, unsigned int pin);
int kelo_face_pin_direction_input(struct cx25821_dev *dev, unsigned int pin);
/* Drives the level, then counts the pin as an output. */
int kelo_face_pin_direction_output(struct cx25821_dev *dev, unsigned int pin,
				   int value);
/* Return the level, 0 or 1: of an output-only pin, the level last driven. */
int kelo_face_pin_get(struct cx25821_dev *dev, unsigned int pin);
int kelo_face_pin_set(struct cx25821_dev *dev, unsigned int pin, int value);

/*
 * The watchdog core calls these one at a time. start: the controller told
 * on and kicking passes to the device; ping: one kick of line 7 in the
 * tick's alternation; stop: kicking back, the watchdog left as the start
 * found it. start and stop return the controller transfer's error, and 0
 * for a board that is no longer bound (there is nothing to start or stop).
 */
int kelo_face_wdt_start(struct cx25821_dev *dev);
int kelo_face_wdt_ping(struct cx25821_dev *dev);
int kelo_face_wdt_stop(struct cx25821_dev *dev);

/* The kernel glue's, at unload: faces a host left registered are removed. */
void kelo_faces_exit(void);

#ifdef __cplusplus
}
#endif

#endif /* KELO_FACES_H */
