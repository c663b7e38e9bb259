// SPDX-License-Identifier: GPL-2.0
/*
 * error.cpp - how a failed command reads: command, argument, reason, errno.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "libkelo_impl.hpp"

namespace kelo {
namespace {

struct errno_row {
	int num;
	const char *name;
};

/* The errors a board command brings back from the kernel or the host, and
 * the simulator's own. */
constexpr errno_row errno_tbl[] = {
	{ EPERM, "EPERM" },   { ENOENT, "ENOENT" }, { EINTR, "EINTR" },
	{ EIO, "EIO" },       { ENXIO, "ENXIO" },   { EBADF, "EBADF" },
	{ EAGAIN, "EAGAIN" }, { ENOMEM, "ENOMEM" }, { EACCES, "EACCES" },
	{ EFAULT, "EFAULT" }, { EBUSY, "EBUSY" },   { ENODEV, "ENODEV" },
	{ EINVAL, "EINVAL" }, { ENOTTY, "ENOTTY" }, { ETIMEDOUT, "ETIMEDOUT" },
	{ ENOSYS, "ENOSYS" }, { EOPNOTSUPP, "EOPNOTSUPP" }, { ENOSPC, "ENOSPC" },
	{ EALREADY, "EALREADY" }, { EISDIR, "EISDIR" },
};

} // namespace

const char *errno_table_name(int errnum)
{
	for (const errno_row &r : errno_tbl)
		if (r.num == errnum)
			return r.name;
	return nullptr;
}

std::string errno_name(int errnum)
{
	const char *name = errno_table_name(errnum);
	return name ? name : "errno " + std::to_string(errnum);
}

std::string error::what() const
{
	return argument.empty() ? command : command + " " + argument;
}

std::string error::why() const
{
	std::string kernel = errno_name(errnum) + ": " + std::strerror(errnum);
	return reason.empty() ? kernel : reason + " (" + kernel + ")";
}

} // namespace kelo
