/* SPDX-License-Identifier: GPL-2.0 */
/* c_caller.h - what c_caller.c offers the C++ tests. */
#ifndef C_CALLER_H
#define C_CALLER_H

#include <stddef.h>

#include "libkelo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads one pin through a fresh client; the result, and its error text in msg. */
int c_caller_read_pin(libkelo_ioctl_fn fn, void *ctx, unsigned int pin,
		      unsigned int *value, char *msg, size_t len);
/* Sets the low field, then the high one if that worked. */
int c_caller_reg114(libkelo_ioctl_fn fn, void *ctx, unsigned int lo, unsigned int hi,
		    char *msg, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* C_CALLER_H */
