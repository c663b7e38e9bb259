// SPDX-License-Identifier: GPL-2.0
/*
 * mutex.cpp - the kernel's sleeping lock, as a std::mutex living in the
 * storage that struct mutex reserves in the host records.
 */
#include <atomic>
#include <mutex>
#include <new>

#include "cx25821.h"
#include "kelo_os.h"
#include "ukern.h"

static_assert(sizeof(std::mutex) <= sizeof(struct mutex), "struct mutex holds a std::mutex");
static_assert(alignof(std::mutex) <= alignof(struct mutex), "struct mutex is aligned for it");

namespace {
std::atomic<bool> locking{ true };

std::mutex *as_mutex(struct mutex *m)
{
	return std::launder(reinterpret_cast<std::mutex *>(m->opaque));
}
} // namespace

void ukern::set_locking(bool on)
{
	locking = on;
}

extern "C" void kelo_os_mutex_init(struct mutex *m)
{
	new (m->opaque) std::mutex;
}

extern "C" void kelo_os_mutex_lock(struct mutex *m)
{
	if (locking)
		as_mutex(m)->lock();
}

extern "C" void kelo_os_mutex_unlock(struct mutex *m)
{
	if (locking)
		as_mutex(m)->unlock();
}
