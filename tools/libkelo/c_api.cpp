// SPDX-License-Identifier: GPL-2.0
/*
 * c_api.cpp - the C face of the client library (libkelo.h).
 */
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "libkelo.h"
#include "faces.hpp"
#include "libkelo_impl.hpp"

namespace {

/* A caller's C transport. */
class fn_transport : public kelo::transport {
public:
	fn_transport(libkelo_ioctl_fn fn, void *ctx) : fn_(fn), ctx_(ctx) {}
	// The return value goes back unchanged and client methods take a negative one as -errno, so
	// the callback must return the negative code itself; a plain -1 would be reported as EPERM.
	int ioctl(unsigned int cmd, void *arg) override { return fn_(ctx_, cmd, arg); }

private:
	libkelo_ioctl_fn fn_;
	void *ctx_;
};

} // namespace

struct libkelo_client {
	// Declared before client, which is built on *transport: members are constructed in this order
	// and destroyed in reverse, so the transport outlives the client that uses it.
	std::unique_ptr<kelo::transport> transport;
	kelo::client client;
	// last and error change together, in done() and failed(). The strings returned by the
	// libkelo_error functions point into them, so a caller must copy a text it wants to keep past
	// the next command or libkelo_close().
	kelo::error last;
	std::string error;

	explicit libkelo_client(std::unique_ptr<kelo::transport> t)
		: transport(std::move(t)), client(*transport) {}

	/* Keeps the result's message; returns 0 or negative errno. */
	template <typename T>
	int done(const kelo::result<T> &r)
	{
		// Success wipes the earlier failure, so the error functions describe the latest command
		// that was recorded.
		if (r.ok()) {
			last = {};
			error.clear();
			return 0;
		}
		return failed(r.err());
	}
	int failed(const kelo::error &e)
	{
		last = e;
		// For example, a scan refused with ENODEV reads "scan: the board is not bound (ENODEV: No
		// such device)" and returns -19.
		error = e.what() + ": " + e.why();
		return -e.errnum;
	}
	/* A call refused before anything is sent: a NULL pointer, a bad enum. */
	int misused(const char *command, const char *what)
	{
		return failed(kelo::error{ command, "", EINVAL, what });
	}
};

extern "C" {

struct libkelo_client *libkelo_open(const char *path)
{
	int err = 0;
	auto t = kelo::fd_transport::open(path ? path : LIBKELO_DEFAULT_DEVICE, &err);
	if (!t) {
		// There is no client yet to hold a message, so the cause travels in errno.
		errno = err;
		return nullptr;
	}
	// If the allocation yields null, the constructor does not run and t still owns the transport,
	// which is released on return.
	auto *c = new (std::nothrow) libkelo_client(std::move(t));
	if (!c)
		errno = ENOMEM;
	return c;
}

struct libkelo_client *libkelo_client_new(libkelo_ioctl_fn fn, void *ctx)
{
	if (!fn) {
		errno = EINVAL;
		return nullptr;
	}
	auto *c = new (std::nothrow) libkelo_client(std::make_unique<fn_transport>(fn, ctx));
	if (!c)
		errno = ENOMEM;
	return c;
}

void libkelo_close(struct libkelo_client *c)
{
	// Deleting a null pointer does nothing, so c may be NULL.
	delete c;
}

const char *libkelo_version(void)
{
	return KELO_VERSION;
}

int libkelo_gpio_get(struct libkelo_client *c, unsigned int pin, unsigned int *value)
{
	// Without a client there is nowhere to keep a message, so only the code is returned; a NULL
	// value below is recorded in the client as well.
	if (!c)
		return -EINVAL;
	if (!value)
		return c->misused("gpio get", "no place for the value (NULL)");
	auto r = c->client.gpio_get(pin);
	// The caller's variable is written on success only and keeps its old content after a failure.
	if (r.ok())
		*value = r.value();
	return c->done(r);
}

int libkelo_gpio_set(struct libkelo_client *c, unsigned int pin, unsigned int value)
{
	if (!c)
		return -EINVAL;
	return c->done(c->client.gpio_set(pin, value));
}

int libkelo_wdt_set_mode(struct libkelo_client *c, unsigned int mode)
{
	if (!c)
		return -EINVAL;
	return c->done(c->client.wdt_set_mode(mode));
}

int libkelo_mcu_info(struct libkelo_client *c, struct mcu_info_s *info)
{
	if (!c)
		return -EINVAL;
	if (!info)
		return c->misused("info", "no place for the information (NULL)");
	auto r = c->client.mcu_info();
	if (r.ok())
		*info = r.value();
	return c->done(r);
}

int libkelo_i2c_scan(struct libkelo_client *c, unsigned int *count)
{
	if (!c)
		return -EINVAL;
	if (!count)
		return c->misused("scan", "no place for the count (NULL)");
	auto r = c->client.scan();
	if (r.ok())
		*count = r.value();
	return c->done(r);
}

int libkelo_reg114_set(struct libkelo_client *c, enum libkelo_reg114_field field,
		    unsigned int value)
{
	if (!c)
		return -EINVAL;
	// A C caller can pass any integer as the enum. It has to be refused here, because the mapping
	// below would turn every value other than HI into lo.
	if (field != LIBKELO_REG114_LO && field != LIBKELO_REG114_HI)
		return c->misused("reg114", "no such field (LIBKELO_REG114_LO or _HI)");
	kelo::field f = field == LIBKELO_REG114_HI ? kelo::field::hi : kelo::field::lo;
	return c->done(c->client.reg114_set(f, value));
}

const char *libkelo_error(const struct libkelo_client *c)
{
	return c ? c->error.c_str() : "";
}

const char *libkelo_error_command(const struct libkelo_client *c)
{
	return c ? c->last.command.c_str() : "";
}

const char *libkelo_error_argument(const struct libkelo_client *c)
{
	return c ? c->last.argument.c_str() : "";
}

const char *libkelo_error_reason(const struct libkelo_client *c)
{
	return c ? c->last.reason.c_str() : "";
}

int libkelo_error_errno(const struct libkelo_client *c)
{
	return c ? c->last.errnum : 0;
}

const char *libkelo_errno_name(int errnum)
{
	return kelo::errno_table_name(errnum);
}

const char *libkelo_wdt_mode_name(unsigned int mode)
{
	return kelo::wdt_mode_name(mode);
}

int libkelo_wdt_mode_parse(const char *s, unsigned int *mode)
{
	if (!s || !mode)
		return -EINVAL;
	return kelo::wdt_mode_parse(s, mode) ? 0 : -EINVAL;
}

int libkelo_board_gpiochip(const char *path, char *name, size_t len)
{
	const char *node = path ? path : LIBKELO_DEFAULT_DEVICE;
	// The search runs first, then face_name() turns its outcome into 0, -EINVAL for a NULL name,
	// -ENOENT for no match or -ENOSPC for a short buffer. No client is involved, so no message is
	// kept.
	return kelo::face_name(kelo::find_board_face("/", node, kelo::face_kind::gpiochip), name, len);
}

int libkelo_board_watchdog(const char *path, char *name, size_t len)
{
	const char *node = path ? path : LIBKELO_DEFAULT_DEVICE;
	return kelo::face_name(kelo::find_board_face("/", node, kelo::face_kind::watchdog), name, len);
}

int libkelo_pin_exists(unsigned int pin)
{
	return kelo::pin_exists(pin);
}

int libkelo_pin_readable(unsigned int pin)
{
	return kelo::pin_readable(pin);
}

int libkelo_pin_drivable(unsigned int pin)
{
	return kelo::pin_drivable(pin);
}

} /* extern "C" */
