// SPDX-License-Identifier: GPL-2.0
/*
 * dev_env.cpp - opening a board's device node, and the kernel log beside it.
 */
#include "dev_env.h"
#include "numbers.hpp"

// Resolves a device argument and opens the board behind it, or finds the faces that belong to its
// number. open() and faces() both start from device_name(), so "2" and "/dev/kelo2" lead to the
// same board.
std::string dev_env::device_name(const std::string &device) const
{
	unsigned n;
	if (kelo::parse_count(device, &n))
		return "/dev/kelo" + std::to_string(n);
	return device;
}

int dev_env::open(const std::string &device, cli_board *b)
{
	int err = 0;
	transport_ = kelo::fd_transport::open(device_name(device), &err);
	if (!transport_)
		return err;
	client_ = std::make_unique<kelo::client>(*transport_);
	if (b->want_log)
		log_ = kmsg_open();
	b->client = client_.get();
	b->log = log_.get();
	return 0;
}

board_faces dev_env::faces(const std::string &device) const
{
	return sysfs_board_faces(device_name(device));
}
