// SPDX-License-Identifier: GPL-2.0
/*
 * libkelo_user.cpp - libkelo.hpp's users, built against the installed
 * package with its pkg-config file: a client over a transport of its own
 * that answers pin 4 high and fails the watchdog with EIO. Prints what it
 * saw, one name=value per line, for the package tests to compare.
 */
#include <cerrno>
#include <cstdio>

#include <libkelo.hpp>

namespace {

class pin_4_high : public kelo::transport {
public:
	int ioctl(unsigned int cmd, void *arg) override
	{
		if (cmd != KELO_GPIO)
			return -EIO;
		auto *rec = static_cast<kelo_gpio_s *>(arg);
		if (rec->cmd == KELO_GPIO_GET)
			rec->value = rec->num == 4;
		return 0;
	}
};

} // namespace

int main()
{
	pin_4_high t;
	kelo::client c(t);
	auto pin = c.gpio_get(4);
	auto wdt = c.wdt_set_mode(98);

	std::printf("get4=%d value=%u\n", pin.ok(), pin.ok() ? pin.value() : 7);
	std::printf("wdt=%d why=%s\n", wdt.ok(), wdt.ok() ? "" : wdt.err().why().c_str());
	std::printf("kick=%s readable8=%d\n", kelo::wdt_mode_name(98), kelo::pin_readable(8));
	return 0;
}
