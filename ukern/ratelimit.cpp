// SPDX-License-Identifier: GPL-2.0
/*
 * ratelimit.cpp - the kernel's rate limit of the module's log lines, on the
 * stand-in clock: 10 callers in 5 s, then the count of those suppressed
 * when the interval ends. A test says whether the calling process is
 * privileged; it is, unless the test says otherwise.
 */
#include <atomic>
#include <cstdio>
#include <mutex>

#include "kelo_os.h"
#include "ukern.h"
#include "ukern_internal.h"

namespace ukern {
namespace {

constexpr std::uint64_t interval_us = 5'000'000;	/* DEFAULT_RATELIMIT_INTERVAL */
constexpr int burst = 10;				/* DEFAULT_RATELIMIT_BURST */

std::mutex limit_lock;	/* guards the state below */
std::uint64_t begin_us;
bool begun;
int printed;
int missed;
std::atomic<bool> privileged{ true };

} // namespace

void ratelimit_reset()
{
	std::lock_guard<std::mutex> g(limit_lock);
	begun = false;
	printed = 0;
	missed = 0;
	privileged = true;
}

void set_privileged(bool on)
{
	privileged = on;
}

} // namespace ukern

using namespace ukern;

extern "C" int kelo_os_log_admit(int kind)
{
	if (kind == KELO_OS_LOG_COMMAND && privileged)
		return 1;
	int suppressed = 0;
	bool ok;
	{
		std::lock_guard<std::mutex> g(limit_lock);
		std::uint64_t now = now_us();
		if (!begun || now - begin_us >= interval_us) {
			suppressed = missed;
			begun = true;
			begin_us = now;
			printed = 0;
			missed = 0;
		}
		ok = printed < burst;
		if (ok)
			printed++;
		else
			missed++;
	}
	if (suppressed)
		kelo_os_printk("<4>kelo-z7-r10: %d callbacks suppressed\n", suppressed);
	return ok;
}
