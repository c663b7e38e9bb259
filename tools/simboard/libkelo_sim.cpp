// SPDX-License-Identifier: GPL-2.0
/*
 * libkelo_sim.cpp - libkelo_sim.h over the simulator's host and transport.
 */
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "libkelo_sim.h"
#include "sim_host.h"
#include "sim_transport.h"
#include "ukern.h"

/* The library's module hooks, as sim_session finds them. */
extern "C" int tavo_lib_init(void);
extern "C" void tavo_lib_remove(void);

namespace {

constexpr unsigned max_boards = 8;
/* The kernel stand-ins are one per process. */
std::atomic<bool> running{ false };

// ctx is the raw sim_transport pointer that libkelo_sim_new hands to libkelo_client_new along with
// this callback.
int sim_ioctl(void *ctx, unsigned int cmd, void *arg)
{
	return static_cast<sim_transport *>(ctx)->ioctl(cmd, arg);
}

} // namespace

struct libkelo_sim {
	std::unique_ptr<sim_host> host;
	// Held by pointer so that a transport keeps its address when the vector grows; the clients
	// keep that address.
	std::vector<std::unique_ptr<sim_transport>> transports;
	std::vector<libkelo_client *> clients;
};

extern "C" {

struct libkelo_sim *libkelo_sim_new(unsigned int boards)
{
	if (boards < 1 || boards > max_boards) {
		errno = EINVAL;
		return nullptr;
	}
	// The exchange tests and claims the flag in one step, so of two concurrent callers only one
	// goes on.
	if (running.exchange(true)) {
		errno = EBUSY;
		return nullptr;
	}
	auto *s = new (std::nothrow) libkelo_sim;
	if (!s) {
		running = false;
		errno = ENOMEM;
		return nullptr;
	}
	// Comes before any bind, since it empties the work queue; real_time also starts the worker
	// thread that runs delayed work.
	ukern::reset(ukern::clock_mode::real_time);
	tavo_lib_init();
	s->host = std::make_unique<sim_host>(int(boards));
	for (unsigned i = 0; i < boards; i++) {
		s->host->bind(int(i));
		s->transports.push_back(std::make_unique<sim_transport>(*s->host, int(i)));
		s->clients.push_back(libkelo_client_new(sim_ioctl, s->transports.back().get()));
	}
	return s;
}

void libkelo_sim_free(struct libkelo_sim *s)
{
	if (!s)
		return;
	// Clients go first, while the transports they point to still exist.
	for (libkelo_client *c : s->clients)
		libkelo_close(c);
	for (int i = 0; i < s->host->count(); i++)
		if (s->host->bound(i))
			s->host->unbind(i);
	tavo_lib_remove();
	s->transports.clear();
	s->host.reset();
	ukern::shutdown();
	delete s;
	running = false;
}

struct libkelo_client *libkelo_sim_client(struct libkelo_sim *s, unsigned int board)
{
	// With 3 boards, 2 is the last valid index and 3 gives EINVAL.
	if (!s || board >= s->clients.size()) {
		errno = EINVAL;
		return nullptr;
	}
	return s->clients[board];
}

} /* extern "C" */
