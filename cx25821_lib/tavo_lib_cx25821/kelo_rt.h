/* SPDX-License-Identifier: GPL-2.0 */
/*
 * kelo_rt.h - the few freestanding pieces the library core needs.
 *
 * The core includes no libc or kernel header (the kernel has neither for
 * C++), so fixed-width types, container_of and the kernel's
 * READ_ONCE/WRITE_ONCE come from here, built on compiler builtins.
 */
#ifndef KELO_RT_H
#define KELO_RT_H

#include "kelo_ap.h"

typedef kelo_u8 u8;
typedef kelo_u16 u16;
typedef kelo_u32 u32;

/*
 * One whole access of a word shared with another context, as READ_ONCE and
 * WRITE_ONCE: never torn, never merged or re-read by the compiler.
 */
template <typename T>
inline T read_once(const T &x)
{
	return __atomic_load_n(&x, __ATOMIC_RELAXED);
}

template <typename T>
inline void write_once(T &x, T v)
{
	__atomic_store_n(&x, v, __ATOMIC_RELAXED);
}

#define kelo_container_of(ptr, type, member)                                 \
	reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) -             \
				 __builtin_offsetof(type, member))

#endif /* KELO_RT_H */
