/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_ktypes_kernel.h - body of the kernel C++ view kelo_ktypes.h.
 *
 * The build writes kelo_gen/kelo_ktypes.h as the KELO_K_* numbers taken
 * from kelo_klayout.c, compiled against the target kernel's headers,
 * followed by this file. It gives C++ the kernel types that the host
 * records embed: i2c_msg and the i2c_client members the library uses with
 * the kernel's offsets, the rest of each type as opaque bytes of the
 * kernel's size and alignment. Only C++ includes it; kernel C takes the
 * kernel's own headers. kelo_klayout_check.cpp asserts it against the
 * kernel's numbers.
 */
#ifndef __cplusplus
#error "kelo_ktypes.h is the C++ view of kernel types; kernel C includes <linux/...>"
#endif

#include "kelo_i2c_msg.h"

extern "C" {

struct i2c_client {
	unsigned short flags;
	unsigned short addr;
	unsigned char kelo_opaque_0[KELO_K_I2C_CLIENT_ADAPTER - 2 * sizeof(unsigned short)];
	struct i2c_adapter *adapter;
	unsigned char kelo_opaque_1[KELO_K_I2C_CLIENT_SIZE - KELO_K_I2C_CLIENT_ADAPTER -
				    sizeof(struct i2c_adapter *)];
} __attribute__((aligned(KELO_K_I2C_CLIENT_ALIGN)));

struct work_struct {
	unsigned char kelo_opaque[KELO_K_WORK_STRUCT_SIZE];
} __attribute__((aligned(KELO_K_WORK_STRUCT_ALIGN)));

/* The tick is handed &work and takes it as the delayed_work: work comes first. */
struct delayed_work {
	struct work_struct work;
	unsigned char kelo_opaque[KELO_K_DELAYED_WORK_SIZE - KELO_K_WORK_STRUCT_SIZE];
} __attribute__((aligned(KELO_K_DELAYED_WORK_ALIGN)));

struct mutex {
	unsigned char kelo_opaque[KELO_K_MUTEX_SIZE];
} __attribute__((aligned(KELO_K_MUTEX_ALIGN)));

/* As the kernel's: only its glue reads or writes the counter. */
typedef struct {
	int counter;
} atomic_t;

} // extern "C"
