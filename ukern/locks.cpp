// SPDX-License-Identifier: GPL-2.0
/*
 * locks.cpp - the kernel's locks as the library uses them: a board's
 * mutexes as std::mutex living in the storage that struct mutex reserves
 * in the device record, the module's setup mutex, acquire and release
 * accesses, the user count with its drain, and array_index_nospec. Tests
 * can switch the board lock or the bind lock off to show what it guards.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "kelo_ktypes.h"
#include "kelo_os.h"
#include "ukern.h"

static_assert(sizeof(std::mutex) <= sizeof(((struct mutex *)nullptr)->opaque),
	      "struct mutex holds a std::mutex");
static_assert(alignof(std::mutex) <= 16, "struct mutex is aligned for it");

namespace {
constexpr int ukern_eintr = KELO_EINTR;

std::atomic<bool> locking{ true };
std::atomic<bool> bind_locking{ true };
std::atomic<bool> fatal_signal{ false };
std::mutex setup_mutex;
/* wait_var_event's hashed wait queue, as one: every drain waits on it. */
std::mutex users_lock;
std::condition_variable users_cv;
std::atomic<int> drains_now{ 0 };

std::mutex *as_mutex(struct mutex *lock)
{
	return std::launder(reinterpret_cast<std::mutex *>(lock->opaque));
}

/* Whether the test switched this lock's class off. */
bool enforced(const struct mutex *lock)
{
	return lock->lock_class == KELO_OS_BIND_LOCK ? bind_locking.load() : locking.load();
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

int ukern::drains_waiting()
{
	return drains_now;
}

extern "C" void kelo_os_mutex_init(struct mutex *lock, int lock_class)
{
	new (lock->opaque) std::mutex;
	lock->lock_class = lock_class;
}

extern "C" void kelo_os_mutex_lock(struct mutex *lock)
{
	if (enforced(lock))
		as_mutex(lock)->lock();
}

/* A caller with a fatal signal pending gets the lock only if it is free. */
extern "C" int kelo_os_mutex_lock_killable(struct mutex *lock)
{
	if (!enforced(lock))
		return 0;
	if (!fatal_signal) {
		as_mutex(lock)->lock();
		return 0;
	}
	return as_mutex(lock)->try_lock() ? 0 : ukern_eintr;
}

extern "C" void kelo_os_mutex_unlock(struct mutex *lock)
{
	if (enforced(lock))
		as_mutex(lock)->unlock();
}

extern "C" void kelo_os_setup_lock(void)
{
	setup_mutex.lock();
}

extern "C" void kelo_os_setup_unlock(void)
{
	setup_mutex.unlock();
}

extern "C" int kelo_os_load_acquire(const int *word)
{
	return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

extern "C" void kelo_os_store_release(int *word, int value)
{
	__atomic_store_n(word, value, __ATOMIC_RELEASE);
}

/*
 * The increment and the drain's first read are read-modify-writes of the
 * count, so they are ordered one way or the other: either the drain reads
 * the increment, or the command's acquire of the count sees the unbind's
 * state store that came before the drain's.
 */
extern "C" void kelo_os_set_bit(unsigned int nr, unsigned long *word)
{
	__atomic_fetch_or(word, 1ul << nr, __ATOMIC_RELAXED);
}

extern "C" void kelo_os_clear_bit(unsigned int nr, unsigned long *word)
{
	__atomic_fetch_and(word, ~(1ul << nr), __ATOMIC_RELAXED);
}

extern "C" void kelo_os_users_inc(atomic_t *users)
{
	__atomic_fetch_add(&users->counter, 1, __ATOMIC_SEQ_CST);
}

extern "C" void kelo_os_users_dec(atomic_t *users)
{
	if (__atomic_sub_fetch(&users->counter, 1, __ATOMIC_SEQ_CST) == 0) {
		std::lock_guard<std::mutex> g(users_lock);
		users_cv.notify_all();
	}
}

extern "C" void kelo_os_users_drain(atomic_t *users)
{
	if (__atomic_fetch_add(&users->counter, 0, __ATOMIC_SEQ_CST) == 0)
		return;
	std::unique_lock<std::mutex> g(users_lock);
	drains_now++;
	users_cv.wait(g, [users] { return __atomic_load_n(&users->counter, __ATOMIC_SEQ_CST) == 0; });
	drains_now--;
}

/* A caller with a fatal signal pending does not wait. */
extern "C" int kelo_os_users_wait_killable(atomic_t *users)
{
	std::unique_lock<std::mutex> g(users_lock);
	auto zero = [users] { return __atomic_load_n(&users->counter, __ATOMIC_SEQ_CST) == 0; };
	if (zero())
		return 0;
	if (fatal_signal)
		return ukern_eintr;
	users_cv.wait(g, zero);
	return 0;
}

extern "C" int kelo_os_users_read(const atomic_t *users)
{
	return __atomic_load_n(&users->counter, __ATOMIC_SEQ_CST);
}

extern "C" unsigned long kelo_os_array_index_nospec(unsigned long index, unsigned long size)
{
	return index < size ? index : 0;
}
