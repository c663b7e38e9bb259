// SPDX-License-Identifier: GPL-2.0
/*
 * sim_transport.h - board commands to a simulated board: the argument
 * record is copied into the stand-ins' simulated process memory, handed to
 * the simulated host's ioctl handler and copied back, as a process's
 * ioctl(2) would reach the host module.
 */
#ifndef SIM_TRANSPORT_H
#define SIM_TRANSPORT_H

#include <functional>

#include "libkelo.hpp"
#include "sim_host.h"
#include "ukern.h"

class sim_transport : public kelo::transport {
public:
	sim_transport(sim_host &host, int board) : host_(host), board_(board) {}

	/*
	 * Bound or not, the host hands the command to the library, which
	 * refuses a board it does not hold (ENODEV).
	 */
	int ioctl(unsigned int cmd, void *arg) override;

	/* Access of the argument's simulated memory (tests: copies that fail). */
	void set_arg_protection(ukern::prot p) { prot_ = p; }
	/* Called after every command, e.g. to flush the kernel log shown. */
	void set_after(std::function<void()> f) { after_ = std::move(f); }

private:
	sim_host &host_;
	int board_;
	ukern::prot prot_ = ukern::prot::read_write;
	std::function<void()> after_;
};

#endif /* SIM_TRANSPORT_H */
