// SPDX-License-Identifier: GPL-2.0
/*
 * libkelo_impl.hpp - the client library's own classes, behind the C API.
 *
 * libkelo.so.1 of 1.0.6 and before exported these C++ classes; the .so
 * keeps their symbols, frozen, for programs built then. New programs use
 * the C API, or libkelo.hpp, which is inline over it. Not installed.
 *
 * A client issues the board commands of kelo_ap.h through a transport:
 * fd_transport does ioctl(2) on an open device node; the simulator brings
 * its own. Every command returns its result or an error that names the
 * command, the argument, the kernel's errno and, where the pin
 * capabilities or the command's limits explain it, the reason.
 */
#ifndef LIBKELO_IMPL_HPP
#define LIBKELO_IMPL_HPP

#include <memory>
#include <string>
#include <utility>

#include "libkelo.h"

namespace kelo {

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
	~fd_transport() override;
	fd_transport(const fd_transport &) = delete;
	fd_transport &operator=(const fd_transport &) = delete;
	/* Opens path read-write; nullptr and *err (positive errno) on failure. */
	static std::unique_ptr<fd_transport> open(const std::string &path, int *err);
	int ioctl(unsigned int cmd, void *arg) override;

private:
	int fd_;
};

/* A failed command. */
struct error {
	std::string command;	/* "gpio get" */
	std::string argument;	/* "8" */
	int errnum = 0;		/* positive errno the kernel returned */
	std::string reason;	/* "pin 8 cannot be read"; empty if nothing more is known */

	/* "pin 8 cannot be read (EFAULT: Bad address)" */
	std::string why() const;
	/* "gpio get 8" */
	std::string what() const;
};

struct none {};

/* A command's value, or its error. */
template <typename T>
class result {
public:
	result(T v) : ok_(true), value_(std::move(v)) {}
	result(error e) : ok_(false), value_(), error_(std::move(e)) {}
	bool ok() const { return ok_; }
	explicit operator bool() const { return ok_; }
	const T &value() const { return value_; }
	const error &err() const { return error_; }

private:
	bool ok_;
	T value_;
	error error_;
};

enum class field { lo, hi };

class client {
public:
	explicit client(transport &t) : t_(t) {}

	/* The pin's level, 0 or 1. */
	result<unsigned> gpio_get(unsigned pin);
	/* Drives the pin: 0 low, anything else high. */
	result<none> gpio_set(unsigned pin, unsigned value);
	/*
	 * Modes 1 on, 2 off, 98 kick, 99 nokick; the library ignores others.
	 * For 1 and 2 success says the library sent the controller its frame,
	 * not that the controller took it.
	 */
	result<none> wdt_set_mode(unsigned mode);
	/* Reads the controller's identity afresh; zeros if it did not answer. */
	result<mcu_info_s> mcu_info();
	/* Probes every bus address; the number that answered. */
	result<unsigned> scan();
	/*
	 * Sends one 4-bit field of register 0x114 (0 to 8). EIO: the register
	 * could not be read, so nothing was written. Success says the library
	 * sent the write, not that the register block took it.
	 */
	result<none> reg114_set(field f, unsigned value);

private:
	transport &t_;
};

bool pin_exists(unsigned pin);
bool pin_readable(unsigned pin);
bool pin_drivable(unsigned pin);

constexpr unsigned reg114_max = 8;	/* largest field value the library takes */

/* "EFAULT" for 14; "errno 200" for a number without a name. */
std::string errno_name(int errnum);
/* "EFAULT" for 14; nullptr for a number without a name. */
const char *errno_table_name(int errnum);

/* "on", "off", "kick", "nokick"; nullptr for another mode. */
const char *wdt_mode_name(unsigned mode);
/* A mode name or a number (decimal or 0x-hex); false if neither. */
bool wdt_mode_parse(const std::string &s, unsigned *mode);

} // namespace kelo

#endif /* LIBKELO_IMPL_HPP */
