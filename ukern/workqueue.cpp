// SPDX-License-Identifier: GPL-2.0
/*
 * workqueue.cpp - clock, sleeps and the shared workqueue, in user space.
 *
 * Virtual time: nothing really sleeps. advance_ms() moves the clock and
 * runs each delayed work at its due time; a sleep of the library moves the
 * clock too and runs what falls due meanwhile, as another CPU would. Real
 * time: a worker thread runs the works when due, concurrently with the
 * caller's threads, and sleeps sleep on the steady clock.
 *
 * Kernel rules that the stand-in enforces, as warnings for the tests:
 * a work is set up before it is scheduled or cancelled, and never set up
 * again while it is pending or running.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kelo_ktypes.h"
#include "kelo_os.h"
#include "ukern.h"
#include "ukern_internal.h"

namespace ukern {
namespace {

using steady = std::chrono::steady_clock;

std::mutex wq_lock;	/* guards everything below and every delayed_work's state */
std::condition_variable wq_cv;
delayed_work *pending_head;	/* sorted by (due_us, seq) */
unsigned long long next_seq;
std::uint64_t virtual_now;
steady::time_point real_start;
clock_mode current_mode = clock_mode::virtual_time;
std::thread worker;
bool worker_stop;
sleep_counts slept;
int cancels_now;	/* cancel_delayed_work_sync calls waiting for a run */

std::uint64_t now_locked()
{
	if (current_mode == clock_mode::virtual_time)
		return virtual_now;
	return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
				     steady::now() - real_start).count());
}

void insert_locked(delayed_work *dw)
{
	delayed_work **p = &pending_head;
	while (*p && ((*p)->due_us < dw->due_us ||
		      ((*p)->due_us == dw->due_us && (*p)->seq < dw->seq)))
		p = &(*p)->next;
	dw->next = *p;
	*p = dw;
}

void remove_locked(delayed_work *dw)
{
	for (delayed_work **p = &pending_head; *p; p = &(*p)->next) {
		if (*p == dw) {
			*p = dw->next;
			dw->next = nullptr;
			return;
		}
	}
}

/* Runs the first work due by 'until'; false if none. Drops wq_lock meanwhile. */
bool run_one_due_locked(std::unique_lock<std::mutex> &g, std::uint64_t until)
{
	delayed_work *dw = pending_head;
	if (!dw || dw->due_us > until)
		return false;
	remove_locked(dw);
	dw->pending = 0;
	dw->running = 1;
	if (current_mode == clock_mode::virtual_time && dw->due_us > virtual_now)
		virtual_now = dw->due_us;
	g.unlock();
	dw->work.func(&dw->work);
	g.lock();
	dw->running = 0;
	wq_cv.notify_all();
	return true;
}

/* Virtual time: runs everything due up to 'until', then sets the clock there. */
void advance_to_locked(std::unique_lock<std::mutex> &g, std::uint64_t until)
{
	while (run_one_due_locked(g, until)) {
	}
	if (virtual_now < until)
		virtual_now = until;
}

void worker_main()
{
	std::unique_lock<std::mutex> g(wq_lock);
	while (!worker_stop) {
		std::uint64_t now = now_locked();
		if (run_one_due_locked(g, now))
			continue;
		if (pending_head)
			wq_cv.wait_for(g, std::chrono::microseconds(pending_head->due_us - now));
		else
			wq_cv.wait(g);
	}
}

void stop_worker()
{
	{
		std::lock_guard<std::mutex> g(wq_lock);
		worker_stop = true;
		wq_cv.notify_all();
	}
	if (worker.joinable())
		worker.join();
}

} // namespace

void workqueue_reset(bool real_time)
{
	stop_worker();
	std::lock_guard<std::mutex> g(wq_lock);
	while (pending_head)
		remove_locked(pending_head);
	next_seq = 0;
	virtual_now = 0;
	slept = {};
	real_start = steady::now();
	current_mode = real_time ? clock_mode::real_time : clock_mode::virtual_time;
	worker_stop = false;
	if (real_time)
		worker = std::thread(worker_main);
}

void reset(clock_mode m)
{
	workqueue_reset(m == clock_mode::real_time);
	umem_reset();
	umem_set_fault_handler(nullptr);
	faces_reset();
	ratelimit_reset();
	log_clear();
	set_locking(true);
	set_bind_locking(true);
	set_fatal_signal(false);
}

void shutdown()
{
	workqueue_reset(false);
}

std::uint64_t now_us()
{
	std::lock_guard<std::mutex> g(wq_lock);
	return now_locked();
}

void advance_us(std::uint64_t us)
{
	std::unique_lock<std::mutex> g(wq_lock);
	if (current_mode != clock_mode::virtual_time) {
		g.unlock();
		std::this_thread::sleep_for(std::chrono::microseconds(us));
		return;
	}
	advance_to_locked(g, virtual_now + us);
}

void advance_ms(std::uint64_t ms)
{
	advance_us(ms * 1000);
}

int pending_works()
{
	std::lock_guard<std::mutex> g(wq_lock);
	int n = 0;
	for (delayed_work *dw = pending_head; dw; dw = dw->next)
		n++;
	return n;
}

} // namespace ukern

using namespace ukern;

extern "C" void kelo_os_sleep_ms(unsigned int ms)
{
	std::unique_lock<std::mutex> g(wq_lock);
	slept.sleeps++;
	slept.slept_us += std::uint64_t(ms) * 1000;
	if (current_mode == clock_mode::virtual_time) {
		advance_to_locked(g, virtual_now + std::uint64_t(ms) * 1000);
		return;
	}
	g.unlock();
	std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ukern::cancels_waiting()
{
	std::lock_guard<std::mutex> g(wq_lock);
	return cancels_now;
}

sleep_counts ukern::sleeps()
{
	std::lock_guard<std::mutex> g(wq_lock);
	return slept;
}

extern "C" void kelo_os_init_delayed_work(struct delayed_work *dw, kelo_os_work_fn fn)
{
	std::lock_guard<std::mutex> g(wq_lock);
	if (dw->pending || dw->running) {
		ukern::warn("INIT_DELAYED_WORK on a work that is pending or running");
		return;
	}
	*dw = {};
	dw->work.func = fn;
}

extern "C" int kelo_os_schedule_delayed_work(struct delayed_work *dw, unsigned int ms)
{
	std::lock_guard<std::mutex> g(wq_lock);
	if (!dw->work.func) {
		ukern::warn("schedule_delayed_work on a work never set up");
		return 0;
	}
	if (dw->pending || dw->canceling)
		return 0;
	dw->pending = 1;
	dw->due_us = now_locked() + std::uint64_t(ms) * 1000;
	dw->seq = next_seq++;
	insert_locked(dw);
	wq_cv.notify_all();
	return 1;
}

extern "C" void kelo_os_cancel_delayed_work_sync(struct delayed_work *dw)
{
	std::unique_lock<std::mutex> g(wq_lock);
	if (!dw->work.func) {
		ukern::warn("cancel_delayed_work_sync on a work never set up");
		return;
	}
	dw->canceling = 1;
	if (dw->pending) {
		remove_locked(dw);
		dw->pending = 0;
	}
	cancels_now++;
	wq_cv.wait(g, [dw] { return !dw->running; });
	cancels_now--;
	dw->canceling = 0;
}

extern "C" void kelo_os_wait_delayed_work(struct delayed_work *dw)
{
	std::unique_lock<std::mutex> g(wq_lock);
	if (!dw->work.func) {
		ukern::warn("flush_work on a work never set up");
		return;
	}
	wq_cv.wait(g, [dw] { return !dw->running; });
}
