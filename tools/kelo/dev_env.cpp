// SPDX-License-Identifier: GPL-2.0
/*
 * dev_env.cpp - opening a board's device node, and the kernel log beside it.
 */
#include <cstring>

#include "dev_env.h"

std::string dev_env::device_name(const std::string &device) const
{
	if (!device.empty() && device.find_first_not_of("0123456789") == std::string::npos)
		return "/dev/kelo" + device;
	return device;
}

bool dev_env::open(const std::string &device, cli_board *b, std::string *why)
{
	int err = 0;
	transport_ = kelo::fd_transport::open(device_name(device), &err);
	if (!transport_) {
		*why = std::strerror(err);
		return false;
	}
	client_ = std::make_unique<kelo::client>(*transport_);
	log_ = kmsg_open();
	b->client = client_.get();
	b->log = log_.get();
	return true;
}
