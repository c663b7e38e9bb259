// SPDX-License-Identifier: GPL-2.0
/*
 * guest_workers.h - what the guest programs that fork worker processes
 * (the guest stress and the guest fuzz) share: state in one anonymous
 * shared mapping, the first thing any worker saw go wrong, forking the
 * workers and collecting them, and the pages that make bad arguments.
 */
#ifndef KELO_GUEST_WORKERS_H
#define KELO_GUEST_WORKERS_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/types.h>
#include <vector>

/* What went wrong in any worker: how often, and the text of the first time. */
struct worker_wrongs {
	std::atomic<std::uint64_t> count;
	std::atomic<int> claimed;
	char first[512];
};

/* A fresh T in memory shared with every process forked later; nullptr if none. */
template <typename T>
T *map_shared()
{
	void *m = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	return m == MAP_FAILED ? nullptr : new (m) T();
}

/* Where wrong() records, in shared memory; set before the workers are forked. */
void set_worker_wrongs(worker_wrongs *w);
/* Records one thing gone wrong; the first one's text is kept. */
void wrong(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Forks a worker that runs body, then exits 0 (body may _exit itself); -1 if fork failed. */
pid_t fork_worker(const std::function<void()> &body);
/* Waits for every worker; "" if each exited 0, else which did not and how. */
std::string collect_workers(const std::vector<pid_t> &pids);

/*
 * Pages to make bad arguments from, fill bytes in each readable one: a
 * page of ours, a page without access after it, a read-only page, and the
 * end of a page of ours followed by an unmapped one; and an address that
 * was mapped and is no more.
 */
struct bad_pages {
	unsigned char *rw;
	unsigned char *no_access;
	unsigned char *ro;
	unsigned char *edge;
	unsigned long unmapped;
};
/* false if the pages could not be mapped. */
bool map_bad_pages(bad_pages *p, unsigned char fill);

#endif /* KELO_GUEST_WORKERS_H */
