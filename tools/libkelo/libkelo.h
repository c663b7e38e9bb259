/* SPDX-License-Identifier: GPL-2.0 */
/*
 * libkelo.h - C interface of the kelo-z7-r10 client library.
 *
 * One call per board command, over the device node of a board (the host
 * module's /dev/kelo0, /dev/kelo1, ...) or over any transport the caller
 * supplies. Every call returns 0 or a negative errno; after a failure
 * libkelo_error() tells which command, which argument and why, for example
 * "gpio get 8: pin 8 cannot be read (EFAULT: Bad address)".
 */
#ifndef LIBKELO_H
#define LIBKELO_H

#include <stddef.h>

#include "kelo_ap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LIBKELO_DEFAULT_DEVICE	"/dev/kelo0"

struct libkelo_client;

/*
 * A transport issues one board command: cmd with the argument record at
 * arg, whose size is the command's size field. Returns 0 or negative errno.
 */
typedef int (*libkelo_ioctl_fn)(void *ctx, unsigned int cmd, void *arg);

/* The library's version, as "1.0.6". */
const char *libkelo_version(void);

/* Opens a device node (NULL: the default). NULL with errno set on failure. */
struct libkelo_client *libkelo_open(const char *path);
/* A client over the caller's transport; NULL (errno EINVAL) without fn, or out of memory. */
struct libkelo_client *libkelo_client_new(libkelo_ioctl_fn fn, void *ctx);
void libkelo_close(struct libkelo_client *c);

/* The register 0x114 fields: bits 0-3 and bits 16-19. */
enum libkelo_reg114_field { LIBKELO_REG114_LO, LIBKELO_REG114_HI };

/*
 * Each returns 0 or negative errno; -EINVAL, sending nothing, for a NULL
 * client or result pointer and a field that is neither of the enum's.
 */
int libkelo_gpio_get(struct libkelo_client *c, unsigned int pin, unsigned int *value);
int libkelo_gpio_set(struct libkelo_client *c, unsigned int pin, unsigned int value);
int libkelo_wdt_set_mode(struct libkelo_client *c, unsigned int mode);
int libkelo_mcu_info(struct libkelo_client *c, struct mcu_info_s *info);
int libkelo_i2c_scan(struct libkelo_client *c, unsigned int *count);
int libkelo_reg114_set(struct libkelo_client *c, enum libkelo_reg114_field field,
		    unsigned int value);

/* What the last failed call of c said; "" when it succeeded (and for a NULL c). */
const char *libkelo_error(const struct libkelo_client *c);
/*
 * The parts of that message: the command ("gpio get"), its argument ("8",
 * or ""), the reason ("pin 8 cannot be read", or "" where nothing more is
 * known) and the positive errno (0 after a success).
 */
const char *libkelo_error_command(const struct libkelo_client *c);
const char *libkelo_error_argument(const struct libkelo_client *c);
const char *libkelo_error_reason(const struct libkelo_client *c);
int libkelo_error_errno(const struct libkelo_client *c);
/* "EFAULT" for 14; NULL for a number without a name. */
const char *libkelo_errno_name(int errnum);

/* "on", "off", "kick", "nokick" for modes 1, 2, 98, 99; NULL for another. */
const char *libkelo_wdt_mode_name(unsigned int mode);
/* A mode's name or a number (decimal or 0x-hex) into *mode: 0, or -EINVAL. */
int libkelo_wdt_mode_parse(const char *s, unsigned int *mode);

/*
 * The board's gpio_chip ("gpiochip3") and watchdog device ("watchdog1") of
 * the board at device node path (NULL: the default), from sysfs, opening
 * no watchdog device: name gets the name. A face whose parent device
 * shares its parent with the node's device is the board's; where sysfs
 * tells no parent, the one whose label (the library's "kelo-z7-r10
 * ADAPTER") ends with the node's number. 0, -ENOENT where the board has
 * none, -ENOSPC where len is too short, -EINVAL for NULL name.
 */
int libkelo_board_gpiochip(const char *path, char *name, size_t len);
int libkelo_board_watchdog(const char *path, char *name, size_t len);

/* Pin capabilities, from the masks of kelo_ap.h. */
int libkelo_pin_exists(unsigned int pin);
int libkelo_pin_readable(unsigned int pin);
int libkelo_pin_drivable(unsigned int pin);

#ifdef __cplusplus
}
#endif

#endif /* LIBKELO_H */
