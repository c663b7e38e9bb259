/* SPDX-License-Identifier: GPL-2.0 */
/*
 * c_caller.c - a C program's use of libkelo.h: compiled as C, so the header
 * must be valid C, and driven by the C++ tests over the caller's transport.
 */
#include <stdio.h>
#include <string.h>

#include "c_caller.h"
#include "libkelo.h"

int c_caller_read_pin(libkelo_ioctl_fn fn, void *ctx, unsigned int pin,
		      unsigned int *value, char *msg, size_t len)
{
	struct libkelo_client *c = libkelo_client_new(fn, ctx);
	int ret;

	if (!c)
		return -12;
	ret = libkelo_gpio_get(c, pin, value);
	snprintf(msg, len, "%s", libkelo_error(c));
	libkelo_close(c);
	return ret;
}

int c_caller_reg114(libkelo_ioctl_fn fn, void *ctx, unsigned int lo, unsigned int hi,
		    char *msg, size_t len)
{
	struct libkelo_client *c = libkelo_client_new(fn, ctx);
	int ret;

	if (!c)
		return -12;
	ret = libkelo_reg114_set(c, LIBKELO_REG114_LO, lo);
	if (ret == 0)
		ret = libkelo_reg114_set(c, LIBKELO_REG114_HI, hi);
	snprintf(msg, len, "%s", libkelo_error(c));
	libkelo_close(c);
	return ret;
}
