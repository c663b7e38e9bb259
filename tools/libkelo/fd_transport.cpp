// SPDX-License-Identifier: GPL-2.0
/*
 * fd_transport.cpp - board commands as ioctl(2) on a device node.
 */
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "libkelo_impl.hpp"

namespace kelo {

fd_transport::~fd_transport()
{
	::close(fd_);
}

std::unique_ptr<fd_transport> fd_transport::open(const std::string &path, int *err)
{
	int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		*err = errno;
		return nullptr;
	}
	return std::make_unique<fd_transport>(fd);
}

int fd_transport::ioctl(unsigned int cmd, void *arg)
{
	if (::ioctl(fd_, cmd, arg) < 0)
		return -errno;
	return 0;
}

} // namespace kelo
