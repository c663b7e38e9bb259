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

/* Opens a device node (NULL: the default). NULL with errno set on failure. */
struct libkelo_client *libkelo_open(const char *path);
/* A client over the caller's transport; NULL when out of memory. */
struct libkelo_client *libkelo_client_new(libkelo_ioctl_fn fn, void *ctx);
void libkelo_close(struct libkelo_client *c);

/* The register 0x114 fields: bits 0-3 and bits 16-19. */
enum libkelo_reg114_field { LIBKELO_REG114_LO, LIBKELO_REG114_HI };

/* Each returns 0 or negative errno. */
int libkelo_gpio_get(struct libkelo_client *c, unsigned int pin, unsigned int *value);
int libkelo_gpio_set(struct libkelo_client *c, unsigned int pin, unsigned int value);
int libkelo_wdt_set_mode(struct libkelo_client *c, unsigned int mode);
int libkelo_mcu_info(struct libkelo_client *c, struct mcu_info_s *info);
int libkelo_i2c_scan(struct libkelo_client *c, unsigned int *count);
int libkelo_reg114_set(struct libkelo_client *c, enum libkelo_reg114_field field,
		    unsigned int value);

/* What the last failed call of c said; "" when it succeeded. */
const char *libkelo_error(const struct libkelo_client *c);

/* Pin capabilities, from the masks of kelo_ap.h. */
int libkelo_pin_exists(unsigned int pin);
int libkelo_pin_readable(unsigned int pin);
int libkelo_pin_drivable(unsigned int pin);

#ifdef __cplusplus
}
#endif

#endif /* LIBKELO_H */
