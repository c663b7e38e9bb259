// SPDX-License-Identifier: GPL-2.0
/*
 * locks.cpp - the kernel's locks as the library uses them: the board lock
 * (a binary semaphore) as a std::mutex living in the storage that struct
 * semaphore reserves in the device record, the module's bind mutex, and
 * array_index_nospec. Tests can switch either lock off to show what it
 * guards.
 */
#include <atomic>
#include <mutex>
#include <new>

#include "kelo_ktypes.h"
#include "kelo_os.h"
#include "ukern.h"

static_assert(sizeof(std::mutex) <= sizeof(struct semaphore), "struct semaphore holds a std::mutex");
static_assert(alignof(std::mutex) <= alignof(struct semaphore), "struct semaphore is aligned for it");

namespace {
constexpr int ukern_eintr = KELO_EINTR;

std::atomic<bool> locking{ true };
std::atomic<bool> bind_locking{ true };
std::atomic<bool> fatal_signal{ false };
std::mutex bind_mutex;

std::mutex *as_mutex(struct semaphore *sem)
{
	return std::launder(reinterpret_cast<std::mutex *>(sem->opaque));
}
} // namespace

void ukern::set_locking(bool on)
{
	locking = on;
}

void ukern::set_bind_locking(bool on)
{
	bind_locking = on;
}

void ukern::set_fatal_signal(bool pending)
{
	fatal_signal = pending;
}

extern "C" void kelo_os_sem_init(struct semaphore *sem)
{
	new (sem->opaque) std::mutex;
}

extern "C" void kelo_os_sem_down(struct semaphore *sem)
{
	if (locking)
		as_mutex(sem)->lock();
}

/* A caller with a fatal signal pending gets the lock only if it is free. */
extern "C" int kelo_os_sem_down_killable(struct semaphore *sem)
{
	if (!locking)
		return 0;
	if (!fatal_signal) {
		as_mutex(sem)->lock();
		return 0;
	}
	return as_mutex(sem)->try_lock() ? 0 : ukern_eintr;
}

extern "C" void kelo_os_sem_up(struct semaphore *sem)
{
	if (locking)
		as_mutex(sem)->unlock();
}

extern "C" void kelo_os_bind_lock(void)
{
	if (bind_locking)
		bind_mutex.lock();
}

extern "C" void kelo_os_bind_unlock(void)
{
	if (bind_locking)
		bind_mutex.unlock();
}

extern "C" unsigned long kelo_os_array_index_nospec(unsigned long index, unsigned long size)
{
	return index < size ? index : 0;
}
