// SPDX-License-Identifier: GPL-2.0
/*
 * c_api.cpp - the C face of the client library (libkelo.h).
 */
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "libkelo.h"
#include "libkelo.hpp"

namespace {

/* A caller's C transport. */
class fn_transport : public kelo::transport {
public:
	// ctx is stored as given, passed back on each call and not freed here, so it must stay valid
	// for as long as the client is used.
	fn_transport(libkelo_ioctl_fn fn, void *ctx) : fn_(fn), ctx_(ctx) {}
	int ioctl(unsigned int cmd, void *arg) override { return fn_(ctx_, cmd, arg); }

private:
	libkelo_ioctl_fn fn_;
	void *ctx_;
};

} // namespace

struct libkelo_client {
	// Must stay declared before client, which keeps a reference to *transport: members are built
	// in this order and destroyed in reverse.
	std::unique_ptr<kelo::transport> transport;
	kelo::client client;
	std::string error;

	explicit libkelo_client(std::unique_ptr<kelo::transport> t)
		: transport(std::move(t)), client(*transport) {}

	/* Keeps the result's message; returns 0 or negative errno. */
	template <typename T>
	int done(const kelo::result<T> &r)
	{
		if (r.ok()) {
			// Clearing here keeps an earlier failure's message from outliving a later success.
			error.clear();
			return 0;
		}
		error = r.err().what() + ": " + r.err().why();
		// errnum is kept positive inside the library; the C interface returns it negated, so
		// EFAULT comes back as -EFAULT.
		return -r.err().errnum;
	}
};

extern "C" {

struct libkelo_client *libkelo_open(const char *path)
{
	int err = 0;
	auto t = kelo::fd_transport::open(path ? path : LIBKELO_DEFAULT_DEVICE, &err);
	if (!t) {
		// There is no client yet to hold a message, so errno is the only way to pass on the cause.
		errno = err;
		return nullptr;
	}
	auto *c = new (std::nothrow) libkelo_client(std::move(t));
	if (!c)
		errno = ENOMEM;
	return c;
}

struct libkelo_client *libkelo_client_new(libkelo_ioctl_fn fn, void *ctx)
{
	return new (std::nothrow) libkelo_client(std::make_unique<fn_transport>(fn, ctx));
}

void libkelo_close(struct libkelo_client *c)
{
	// Deleting NULL does nothing. For a real client this also ends its transport, closing the
	// descriptor libkelo_open() opened, and the text libkelo_error() returned.
	delete c;
}

int libkelo_gpio_get(struct libkelo_client *c, unsigned int pin, unsigned int *value)
{
	auto r = c->client.gpio_get(pin);
	// Written only on success; after a failure the caller's variable keeps its old value.
	if (r.ok())
		*value = r.value();
	return c->done(r);
}

int libkelo_gpio_set(struct libkelo_client *c, unsigned int pin, unsigned int value)
{
	return c->done(c->client.gpio_set(pin, value));
}

int libkelo_wdt_set_mode(struct libkelo_client *c, unsigned int mode)
{
	return c->done(c->client.wdt_set_mode(mode));
}

int libkelo_mcu_info(struct libkelo_client *c, struct mcu_info_s *info)
{
	auto r = c->client.mcu_info();
	if (r.ok())
		*info = r.value();
	return c->done(r);
}

int libkelo_i2c_scan(struct libkelo_client *c, unsigned int *count)
{
	auto r = c->client.scan();
	if (r.ok())
		*count = r.value();
	return c->done(r);
}

int libkelo_reg114_set(struct libkelo_client *c, enum libkelo_reg114_field field,
		    unsigned int value)
{
	// Any value other than LIBKELO_REG114_HI selects the low field.
	kelo::field f = field == LIBKELO_REG114_HI ? kelo::field::hi : kelo::field::lo;
	return c->done(c->client.reg114_set(f, value));
}

const char *libkelo_error(const struct libkelo_client *c)
{
	// Points into the client's own string, which done() rewrites on the next command; copy the
	// text to keep it longer.
	return c->error.c_str();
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
