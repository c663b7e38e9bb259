/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_world.h - which world a header of the library is read in, decided
 * here once. Kernel C (a module's C file) takes the kernel's types from
 * its own headers; C++ (the core, in a module or not) and user space take
 * them from kelo_ktypes.h, which the build puts on the include path: the
 * stand-ins' definitions in user space, the layout generated from the
 * kernel's headers in a module.
 */
#ifndef KELO_WORLD_H
#define KELO_WORLD_H

#if defined(__KERNEL__) && !defined(__cplusplus)
#define KELO_KERNEL_C 1
#include <linux/types.h>
#else
#define KELO_KERNEL_C 0
#include "kelo_ktypes.h"
#endif

#endif /* KELO_WORLD_H */
