// SPDX-License-Identifier: GPL-2.0
/*
 * sim_transport.cpp - an ioctl(2) of the simulated process.
 */
#include <cerrno>

#include "sim_transport.h"

namespace {

/* The size field of an ioctl number: bits 16-29. */
std::size_t arg_size(unsigned int cmd)
{
	return (cmd >> 16) & 0x3FFF;
}

} // namespace

int sim_transport::ioctl(unsigned int cmd, void *arg)
{
	if (!host_.bound(board_))
		return -ENODEV;
	std::size_t n = arg_size(cmd);
	unsigned long addr = ukern::umem_map(n ? n : 1);
	ukern::umem_poke(addr, arg, n);
	ukern::umem_protect(addr, prot_);
	long ret = host_.ioctl(board_, cmd, addr);
	ukern::umem_peek(addr, arg, n);
	ukern::umem_unmap(addr);
	if (after_)
		after_();
	return int(ret);
}
