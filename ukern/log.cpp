// SPDX-License-Identifier: GPL-2.0
/*
 * log.cpp - the kernel log stand-in: printk's bytes, kept exactly.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "kelo_os.h"
#include "ukern.h"
#include "ukern_internal.h"

namespace ukern {
namespace {

std::mutex log_lock;	/* guards log_bytes, listener and warning_list */
std::string log_bytes;
std::function<void(const std::string &)> listener;
std::vector<std::string> warning_list;

} // namespace

std::string log_text()
{
	std::lock_guard<std::mutex> g(log_lock);
	return log_bytes;
}

// Forgets the warnings along with the text; the listener stays set.
void log_clear()
{
	std::lock_guard<std::mutex> g(log_lock);
	log_bytes.clear();
	warning_list.clear();
}

void log_set_listener(std::function<void(const std::string &)> l)
{
	std::lock_guard<std::mutex> g(log_lock);
	listener = std::move(l);
}

std::vector<std::string> warnings()
{
	std::lock_guard<std::mutex> g(log_lock);
	return warning_list;
}

std::vector<std::string> take_warnings()
{
	std::lock_guard<std::mutex> g(log_lock);
	// Read and emptied under one hold of the lock, so a warning added meanwhile is neither lost
	// nor returned twice.
	return std::exchange(warning_list, {});
}

void warn(const std::string &what)
{
	std::lock_guard<std::mutex> g(log_lock);
	warning_list.push_back(what);
}

} // namespace ukern

extern "C" int kelo_os_printk(const char *fmt, ...)
{
	char line[1024];	/* the kernel's own limit for one record */
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(line, sizeof(line), fmt, ap);
	va_end(ap);
	if (n < 0)
		return n;
	// vsnprintf returns the untruncated length: for a 2000-byte message n is 2000 but line holds
	// 1023, so the count is capped there.
	std::string text(line, std::min<std::size_t>(std::size_t(n), sizeof(line) - 1));

	std::function<void(const std::string &)> l;
	{
		std::lock_guard<std::mutex> g(ukern::log_lock);
		ukern::log_bytes += text;
		// Copied out so that the call below runs without log_lock; a listener that reads
		// log_text() would otherwise lock the same mutex twice.
		l = ukern::listener;
	}
	if (l)
		l(text);
	// The bytes logged, at most 1023, not the length the format asked for.
	return int(text.size());
}
