// SPDX-License-Identifier: GPL-2.0
/*
 * Both faces of the client library against the catalogue of the library's
 * commands: every command of the catalogue has a C function of libkelo.h
 * and a method of kelo::client that issue it, and each issues only its own
 * number. A row added to kelo_commands.hpp without its functions fails
 * here, naming the row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelo_commands.hpp"
#include "libkelo.h"
#include "libkelo.hpp"

namespace {

/* Records the numbers issued and answers each with success. */
struct recorder : kelo::transport {
	std::vector<unsigned> issued;
	int ioctl(unsigned int cmd, void *) override
	{
		issued.push_back(cmd);
		return 0;
	}
};

int record_c(void *ctx, unsigned int cmd, void *arg)
{
	return static_cast<recorder *>(ctx)->ioctl(cmd, arg);
}

/* One call of each face for a catalogue command, by its catalogue name. */
struct face_call {
	const char *command;
	std::function<int(libkelo_client *)> c;
	std::function<bool(kelo::client &)> cpp;
};

const std::vector<face_call> &face_calls()
{
	static const std::vector<face_call> calls = {
		{ "gpio", [](libkelo_client *c) { unsigned v; return libkelo_gpio_get(c, 0, &v); },
		  [](kelo::client &k) { return k.gpio_get(0).ok(); } },
		{ "gpio", [](libkelo_client *c) { return libkelo_gpio_set(c, 0, 1); },
		  [](kelo::client &k) { return k.gpio_set(0, 1).ok(); } },
		{ "wdt", [](libkelo_client *c) { return libkelo_wdt_set_mode(c, 98); },
		  [](kelo::client &k) { return k.wdt_set_mode(98).ok(); } },
		{ "mcu_info", [](libkelo_client *c) { mcu_info_s i; return libkelo_mcu_info(c, &i); },
		  [](kelo::client &k) { return k.mcu_info().ok(); } },
		{ "i2c_scan", [](libkelo_client *c) { unsigned n; return libkelo_i2c_scan(c, &n); },
		  [](kelo::client &k) { return k.scan().ok(); } },
		{ "reg114_lo", [](libkelo_client *c) { return libkelo_reg114_set(c, LIBKELO_REG114_LO, 3); },
		  [](kelo::client &k) { return k.reg114_set(kelo::field::lo, 3).ok(); } },
		{ "reg114_hi", [](libkelo_client *c) { return libkelo_reg114_set(c, LIBKELO_REG114_HI, 3); },
		  [](kelo::client &k) { return k.reg114_set(kelo::field::hi, 3).ok(); } },
	};
	return calls;
}

TEST(catalogue_api, every_catalogue_command_has_a_c_function_and_a_client_method)
{
	for (const kelo::command_info &row : kelo::commands) {
		SCOPED_TRACE(row.name);
		int calls = 0;
		for (const face_call &f : face_calls()) {
			if (row.name != std::string(f.command))
				continue;
			calls++;
			recorder rc;
			libkelo_client *c = libkelo_client_new(record_c, &rc);
			ASSERT_NE(c, nullptr);
			EXPECT_EQ(f.c(c), 0);
			libkelo_close(c);
			EXPECT_EQ(rc.issued, std::vector<unsigned>{ row.number }) << "the C function";
			recorder rk;
			kelo::client k(rk);
			EXPECT_TRUE(f.cpp(k));
			EXPECT_EQ(rk.issued, std::vector<unsigned>{ row.number }) << "the client method";
		}
		EXPECT_GT(calls, 0) << "no C function of libkelo.h (nor client method) issues "
				    << row.name << ": add one, and its row here";
	}
}

TEST(catalogue_api, every_call_here_names_a_command_of_the_catalogue)
{
	for (const face_call &f : face_calls()) {
		bool known = false;
		for (const kelo::command_info &row : kelo::commands)
			known = known || row.name == std::string(f.command);
		EXPECT_TRUE(known) << f.command << " is no command of the catalogue";
	}
}

} // namespace
