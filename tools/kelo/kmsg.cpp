// SPDX-License-Identifier: GPL-2.0
/*
 * kmsg.cpp - the kernel log read through /dev/kmsg.
 *
 * Each read(2) of /dev/kmsg returns one record; only its message is kept,
 * one line per record.
 */
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "log_source.h"

namespace {

constexpr int kmsg_record_max = 8192;	/* larger than the kernel's record limit */

class kmsg_source : public log_source {
public:
	explicit kmsg_source(int fd) : fd_(fd) {}
	~kmsg_source() override { ::close(fd_); }

	void begin() override
	{
		::lseek(fd_, 0, SEEK_END);
	}

	std::string since() override
	{
		std::string text;
		char rec[kmsg_record_max];
		for (;;) {
			ssize_t n = ::read(fd_, rec, sizeof(rec));
			if (n < 0 && errno == EPIPE)
				continue;	/* records overwritten meanwhile */
			if (n <= 0)
				break;
			std::string t = kmsg_record_text(std::string(rec, std::size_t(n)));
			if (!t.empty())
				text += t + "\n";
		}
		return text;
	}

private:
	int fd_;
};

} // namespace

std::string kmsg_record_text(const std::string &record)
{
	std::size_t semi = record.find(';');
	if (semi == std::string::npos)
		return "";
	std::size_t end = record.find('\n', semi);
	return record.substr(semi + 1, end == std::string::npos ? end : end - semi - 1);
}

std::unique_ptr<log_source> kmsg_open()
{
	int fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return nullptr;
	return std::make_unique<kmsg_source>(fd);
}
