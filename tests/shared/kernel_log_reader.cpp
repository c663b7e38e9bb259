// SPDX-License-Identifier: GPL-2.0
/*
 * kernel_log_reader.cpp - /dev/kmsg followed from its end (kernel_log_reader.h).
 */
#include "kernel_log_reader.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

/* What the kernel writes when it reports a fault of its own. */
const char *const fault_patterns[] = {
	"WARNING:", "BUG:", "BUG ", "Oops", "general protection fault", "Call Trace",
	"possible circular locking", "possible recursive locking", "lockdep",
	"INFO: task", "soft lockup", "hard LOCKUP", "UBSAN", "KASAN", "refcount_t",
	"list_add corruption", "list_del corruption", "sleeping function called",
	"scheduling while atomic",
};

// Steady time, so a change of the wall clock neither cuts short nor stretches the grace in
// follow_to(); only differences between two readings mean anything.
std::uint64_t now_us()
{
	return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
				     std::chrono::steady_clock::now().time_since_epoch())
				     .count());
}

} // namespace

// May be called again: the old descriptor is closed first, while the counts carry on from before.
int kernel_log_reader::open_at_end()
{
	if (fd_ >= 0)
		::close(fd_);
	fd_ = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd_ < 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
		// Saved first, since close() may overwrite errno.
		int e = errno;
		if (fd_ >= 0)
			::close(fd_);
		fd_ = -1;
		return e;
	}
	return 0;
}

kernel_log_reader::~kernel_log_reader()
{
	if (fd_ >= 0)
		::close(fd_);
}

// Never blocks: the descriptor is non-blocking, so the loop ends once read() finds no further
// record. Finding mark doesn't end it; records behind the mark are read and counted too.
bool kernel_log_reader::drain(const std::string &mark)
{
	bool marked = false;
	char buf[8192];
	while (fd_ >= 0) {
		ssize_t n = ::read(fd_, buf, sizeof(buf) - 1);
		if (n < 0 && errno == EPIPE) {	/* the ring moved past the next record */
			counts_.overruns++;
			continue;
		}
		if (n <= 0)
			break;
		buf[n] = 0;
		counts_.records++;
		if (!mark.empty() && std::strstr(buf, mark.c_str()))
			marked = true;
		if (!watched_.empty() && std::strstr(buf, watched_.c_str()))
			counts_.watched++;
		// The break keeps a record once, even if it holds both "WARNING:" and "Call Trace".
		for (const char *p : fault_patterns)
			if (std::strstr(buf, p) && counts_.faults.size() < faults_kept) {
				counts_.faults.emplace_back(buf);
				break;
			}
	}
	return marked;
}

bool kernel_log_reader::follow_to(const std::string &mark, const std::function<bool()> &stopped,
				  std::uint64_t grace_us, const std::function<void()> &after_each)
{
	std::uint64_t stopped_at = 0;
	for (;;) {
		// Overruns are included, so after_each also runs when a drain met nothing else.
		std::uint64_t before = counts_.records + counts_.overruns;
		bool marked = drain(mark);
		if (after_each && counts_.records + counts_.overruns != before)
			after_each();
		if (marked)
			return true;
		if (fd_ < 0)
			return false;
		// Asked only until it first says yes; 0 means not stopped yet.
		if (!stopped_at && stopped())
			stopped_at = now_us();
		if (stopped_at && now_us() - stopped_at > grace_us)
			return false;
		// The 50 ms limit lets stopped() and the grace be checked even while the log is silent.
		pollfd p = { fd_, POLLIN, 0 };
		::poll(&p, 1, 50);
	}
}
