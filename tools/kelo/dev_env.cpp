// SPDX-License-Identifier: GPL-2.0
/*
 * dev_env.cpp - opening a board's device node, and the kernel log beside it.
 */
#include "dev_env.h"
#include "numbers.hpp"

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
	std::string name = device_name(device);
	std::size_t digits = name.find_last_not_of("0123456789") + 1;
	unsigned n;
	int board = kelo::parse_count(name.substr(digits), &n) ? int(n) : -1;
	board_faces f;
	f.gpiochip = pick_board_face(sysfs_gpiochips("/"), board);
	f.watchdog = pick_board_face(sysfs_watchdogs("/"), board);
	sysfs_watchdog_state("/", &f);
	return f;
}
