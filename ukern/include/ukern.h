// SPDX-License-Identifier: GPL-2.0
/*
 * ukern.h - test-facing side of the user-space stand-ins for the kernel.
 *
 * The stand-ins implement kelo_os.h in one process: a kernel log that keeps
 * the exact bytes written, a simulated process memory with read-write,
 * read-only and inaccessible ranges, a clock that is either virtual (tests
 * advance it; delayed work and sleeps run on it deterministically) or
 * real (a worker thread runs delayed work as the shared workqueue would),
 * and sleeping locks.
 */
#ifndef UKERN_H
#define UKERN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct cx25821_dev;

namespace ukern {

enum class clock_mode { virtual_time, real_time };

/* Starts the kernel afresh: empty log, memory and queue, time 0. */
void reset(clock_mode mode = clock_mode::virtual_time);
/* Stops the worker of the real-time mode; pending work is dropped. */
void shutdown();

/* ---- clock and workqueue ---- */
std::uint64_t now_us();
/*
 * Virtual mode: moves time on, running each delayed work when it is due;
 * a sleep of the library moves it on in the same way.
 */
void advance_ms(std::uint64_t ms);
void advance_us(std::uint64_t us);
/* Delayed works pending now. */
int pending_works();
/* cancel_delayed_work_sync calls waiting for a run of their work now. */
int cancels_waiting();
/* Sleeps of kelo_os_sleep_ms since reset, and their total length. */
struct sleep_counts {
	int sleeps;
	std::uint64_t slept_us;
};
sleep_counts sleeps();

/* ---- kernel log ---- */
std::string log_text();
void log_clear();
/* Called with each printk's bytes as they are written (any thread). */
void log_set_listener(std::function<void(const std::string &)> listener);

/*
 * Misuse of a kernel service that a real kernel would punish (re-initialising
 * a pending work item, scheduling one never set up...). Tests expect none.
 */
std::vector<std::string> warnings();
/* Test-only: the warnings so far, which are then forgotten. */
std::vector<std::string> take_warnings();

/* ---- simulated process memory ---- */
enum class prot { read_write, read_only, none };

/* Maps len bytes (zero-filled) at a fresh address, with unmapped space around. */
unsigned long umem_map(std::size_t len, prot p = prot::read_write);
void umem_protect(unsigned long addr, prot p);
void umem_unmap(unsigned long addr);
/* Access from the test's side, ignoring protection; false if unmapped. */
bool umem_poke(unsigned long addr, const void *src, std::size_t n);
bool umem_peek(unsigned long addr, void *dst, std::size_t n);
/* Whole copy calls made by the library since reset. */
struct copy_counts {
	int from_user;
	int to_user;
};
copy_counts umem_copies();

template <typename T>
unsigned long umem_map_value(const T &v, prot p = prot::read_write)
{
	unsigned long addr = umem_map(sizeof(T), prot::read_write);
	umem_poke(addr, &v, sizeof(T));
	umem_protect(addr, p);
	return addr;
}

template <typename T>
T umem_get(unsigned long addr)
{
	T v{};
	umem_peek(addr, &v, sizeof(T));
	return v;
}

/*
 * Test-only: called with the address at the start of each copy of the
 * library, as a process's page fault would be served (a userfaultfd or a
 * FUSE file): the copy waits until it returns. nullptr: none.
 */
void umem_set_fault_handler(std::function<void(unsigned long addr)> handler);

/* An address that no mapping will ever cover. */
constexpr unsigned long umem_unmapped = 0x7ff000000000ul;

/* ---- locks ---- */
/* Test-only: turns the board lock into a no-op (shows what it guards). */
void set_locking(bool on);
/* Test-only: turns the board's bind lock into a no-op (shows what it guards). */
void set_bind_locking(bool on);
/* Unbinds waiting for a board's commands to leave the library now. */
int drains_waiting();
/*
 * Test-only: the calling process has a fatal signal pending, so a killable
 * wait for a lock that is taken gives up with -EINTR.
 */
void set_fatal_signal(bool pending);

/* ---- the log's rate limit ---- */
/*
 * Test-only: whether the calling process is privileged (after reset it
 * is), so its commands' lines escape the rate limit.
 */
void set_privileged(bool on);

/* ---- framework faces (gpiolib, the watchdog core) ---- */
/* One board's gpio_chip and watchdog device, as the library registered them. */
struct face_record {
	struct cx25821_dev *dev;
	std::vector<std::string> pin_names;	/* the gpio_chip's lines, in order */
	int kick_pin;				/* the line the library holds */
};
/* What is registered now, oldest first. */
std::vector<face_record> faces();
/* Test-only: the next registrations fail with err (0: they succeed again). */
void set_faces_add_error(int err);

} // namespace ukern

#endif /* UKERN_H */
