// SPDX-License-Identifier: GPL-2.0
/*
 * libkelo.hpp - C++ interface of the kelo-z7-r10 client library, inline
 * over the C interface of libkelo.h.
 *
 * A client issues the board commands of kelo_ap.h through a transport:
 * fd_transport does ioctl(2) on an open device node; the simulator and
 * tests bring their own. Every command returns its result or an error that
 * names the command, the argument, the kernel's errno and, where the pin
 * capabilities or the command's limits explain it, the reason.
 *
 * Everything here is inline and calls only libkelo.h's functions, so that
 * libkelo.so.1 exports the C interface alone and a change here changes no
 * binary interface of the library: the classes' layouts are the program's
 * own. They live in the inline namespace kelo::v2, apart from the C++
 * symbols that libkelo.so.1 of 1.0.6 and before exported and still keeps
 * for programs built then. See libkelo(3).
 */
#ifndef LIBKELO_HPP
#define LIBKELO_HPP

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

#include "libkelo.h"

namespace kelo {
inline namespace v2 {

/* Carries one board command to a board. */
class transport {
public:
	virtual ~transport() = default;
	/* cmd with the record at arg (size from cmd). Returns 0 or negative errno. */
	virtual int ioctl(unsigned int cmd, void *arg) = 0;
};

/* ioctl(2) on a device node. */
class fd_transport : public transport {
public:
	explicit fd_transport(int fd) : fd_(fd) {}
	~fd_transport() override { ::close(fd_); }
	fd_transport(const fd_transport &) = delete;
	fd_transport &operator=(const fd_transport &) = delete;
	/* Opens path read-write; nullptr and *err (positive errno) on failure. */
	static std::unique_ptr<fd_transport> open(const std::string &path, int *err)
	{
		int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
		if (fd < 0) {
			*err = errno;
			return nullptr;
		}
		return std::make_unique<fd_transport>(fd);
	}
	int ioctl(unsigned int cmd, void *arg) override { return ::ioctl(fd_, cmd, arg) < 0 ? -errno : 0; }

private:
	int fd_;
};

/* "EFAULT" for 14; "errno 200" for a number without a name. */
inline std::string errno_name(int errnum)
{
	const char *name = libkelo_errno_name(errnum);
	return name ? name : "errno " + std::to_string(errnum);
}

/* A failed command. */
struct error {
	std::string command;	/* "gpio get" */
	std::string argument;	/* "8" */
	int errnum = 0;		/* positive errno the kernel returned */
	std::string reason;	/* "pin 8 cannot be read"; empty if nothing more is known */

	/* "pin 8 cannot be read (EFAULT: Bad address)" */
	std::string why() const
	{
		std::string kernel = errno_name(errnum) + ": " + std::strerror(errnum);
		return reason.empty() ? kernel : reason + " (" + kernel + ")";
	}
	/* "gpio get 8" */
	std::string what() const { return argument.empty() ? command : command + " " + argument; }
};

/* value() of a result that holds an error: there is no value to give. */
class bad_result_access : public std::logic_error {
public:
	explicit bad_result_access(const error &e)
		: std::logic_error("kelo::result::value() of a failed " + e.what() + ": " + e.why()) {}
};

struct none {};

/* A command's value, or its error. */
template <typename T>
class result {
public:
	result(T v) : value_(std::move(v)) {}
	result(error e) : error_(std::move(e)) {}
	bool ok() const { return value_.has_value(); }
	explicit operator bool() const { return ok(); }
	/* The value; throws bad_result_access where the command failed. */
	const T &value() const
	{
		if (!value_)
			throw bad_result_access(error_);
		return *value_;
	}
	/* The error; a default one (errnum 0) where the command succeeded. */
	const error &err() const { return error_; }

private:
	std::optional<T> value_;
	error error_;
};

enum class field { lo, hi };

/* A libkelo_client over a transport, which must outlive it. */
class client {
public:
	explicit client(transport &t) : c_(libkelo_client_new(&client::call, &t))
	{
		if (!c_)
			throw std::bad_alloc();
	}
	~client() { libkelo_close(c_); }
	client(const client &) = delete;
	client &operator=(const client &) = delete;

	/* The pin's level, 0 or 1 (libkelo_gpio_get). */
	result<unsigned> gpio_get(unsigned pin)
	{
		unsigned v = 0;
		int ret = libkelo_gpio_get(c_, pin, &v);
		return done(ret, v);
	}
	/* Drives the pin: 0 low, anything else high. */
	result<none> gpio_set(unsigned pin, unsigned value) { return done(libkelo_gpio_set(c_, pin, value), none{}); }
	/*
	 * Modes 1 on, 2 off, 98 kick, 99 nokick; the library ignores others.
	 * For 1 and 2 success says the library sent the controller its frame,
	 * not that the controller took it.
	 */
	result<none> wdt_set_mode(unsigned mode) { return done(libkelo_wdt_set_mode(c_, mode), none{}); }
	/* Reads the controller's identity afresh; zeros if it did not answer. */
	result<mcu_info_s> mcu_info()
	{
		mcu_info_s info = {};
		int ret = libkelo_mcu_info(c_, &info);
		return done(ret, info);
	}
	/* Probes every bus address; the number that answered. */
	result<unsigned> scan()
	{
		unsigned count = 0;
		int ret = libkelo_i2c_scan(c_, &count);
		return done(ret, count);
	}
	/*
	 * Sends one 4-bit field of register 0x114 (0 to 8). EIO: the register
	 * could not be read, so nothing was written. Success says the library
	 * sent the write, not that the register block took it.
	 */
	result<none> reg114_set(field f, unsigned value)
	{
		return done(libkelo_reg114_set(c_, f == field::hi ? LIBKELO_REG114_HI : LIBKELO_REG114_LO, value),
			    none{});
	}

private:
	static int call(void *ctx, unsigned int cmd, void *arg)
	{
		return static_cast<transport *>(ctx)->ioctl(cmd, arg);
	}
	template <typename T>
	result<T> done(int ret, T v) const
	{
		if (ret == 0)
			return v;
		return error{ libkelo_error_command(c_), libkelo_error_argument(c_), -ret,
			      libkelo_error_reason(c_) };
	}

	libkelo_client *c_;
};

inline bool pin_exists(unsigned pin)
{
	return libkelo_pin_exists(pin);
}

inline bool pin_readable(unsigned pin)
{
	return libkelo_pin_readable(pin);
}

inline bool pin_drivable(unsigned pin)
{
	return libkelo_pin_drivable(pin);
}

constexpr unsigned reg114_max = 8;	/* largest field value the library takes */

/* "on", "off", "kick", "nokick"; nullptr for another mode. */
inline const char *wdt_mode_name(unsigned mode)
{
	return libkelo_wdt_mode_name(mode);
}

/* A mode name or a number (decimal or 0x-hex); false if neither. */
inline bool wdt_mode_parse(const std::string &s, unsigned *mode)
{
	return libkelo_wdt_mode_parse(s.c_str(), mode) == 0;
}

/* The library's version, "1.0.6". */
inline std::string version()
{
	return libkelo_version();
}

} // namespace v2
} // namespace kelo

#endif /* LIBKELO_HPP */
