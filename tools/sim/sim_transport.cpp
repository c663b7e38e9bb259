// SPDX-License-Identifier: GPL-2.0
/*
 * sim_transport.cpp - an ioctl(2) of the simulated process.
 */
#include "sim_transport.h"

int sim_transport::ioctl(unsigned int cmd, void *arg)
{
	std::size_t n = KELO_IOC_SIZE(cmd);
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
