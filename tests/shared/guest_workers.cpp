// SPDX-License-Identifier: GPL-2.0
/*
 * guest_workers.cpp - the worker processes of the guest programs. See
 * guest_workers.h.
 */
#include "guest_workers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forked workers report failures through shared memory: the parent stores the pointer here before
// it forks, each child inherits it, and wrong() counts and words the failure in the mapping.
// collect_workers() then turns the exit statuses into text. A separate helper lays out pages with
// different access rights for bad arguments.
worker_wrongs *wrongs;

} // namespace

void set_worker_wrongs(worker_wrongs *w)
{
	wrongs = w;
}

void wrong(const char *fmt, ...)
{
	wrongs->count++;
	// exchange() returns the old value, so one caller among all processes sees 0 and writes the
	// text; three failures leave count 3 and one message.
	if (wrongs->claimed.exchange(1))
		return;
	va_list ap;
	va_start(ap, fmt);
	std::vsnprintf(wrongs->first, sizeof(wrongs->first), fmt, ap);
	va_end(ap);
}

pid_t fork_worker(const std::function<void()> &body)
{
	pid_t pid = ::fork();
	if (pid == 0) {
		body();
		// _exit() skips exit handlers and stdio flushing, so output buffered before the fork is
		// not written twice.
		_exit(0);
	}
	return pid;
}

std::string collect_workers(const std::vector<pid_t> &pids)
{
	std::string failed;
	for (pid_t pid : pids) {
		int status = 0;
		if (::waitpid(pid, &status, 0) != pid)
			failed += "process " + std::to_string(pid) + ": waitpid: " + std::strerror(errno) + "\n";
		else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
			failed += "process " + std::to_string(pid) + " ended with status " +
				  std::to_string(status) + "\n";
	}
	return failed;
}

bool map_bad_pages(bad_pages *p, unsigned char fill)
{
	long page = ::sysconf(_SC_PAGESIZE);
	/* rw, no access, read-only, rw, and one unmapped again for the edge. */
	auto *base = static_cast<unsigned char *>(::mmap(nullptr, 5 * page, PROT_READ | PROT_WRITE,
							 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
	if (base == MAP_FAILED)
		return false;
	// Filled while the whole mapping is still writable; after the mprotect() calls this write
	// would fault.
	std::memset(base, fill, 5 * page);
	::mprotect(base + page, page, PROT_NONE);
	::mprotect(base + 2 * page, page, PROT_READ);
	::munmap(base + 4 * page, page);
	void *gone = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (gone == MAP_FAILED)
		return false;
	::munmap(gone, page);
	*p = { base, base + page, base + 2 * page, base + 4 * page, reinterpret_cast<unsigned long>(gone) };
	return true;
}
