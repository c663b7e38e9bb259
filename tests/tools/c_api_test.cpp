// SPDX-License-Identifier: GPL-2.0
/*
 * The C interface, called from C over a transport given as a C callback.
 */
#include <cerrno>
#include <string>

#include "c_caller.h"
#include "client_fixture.h"
#include "libkelo.h"

namespace {

// Runs the C interface against the simulator: sim_ioctl turns the context pointer back into the
// sim_transport and forwards the command, so the context must be that transport's address. Two
// tests go through c_caller.c, which makes and closes a client per call. The others hold a
// libkelo_client themselves, because the error parts are kept in the client and have to be read
// before libkelo_close.
int sim_ioctl(void *ctx, unsigned int cmd, void *arg)
{
	return static_cast<sim_transport *>(ctx)->ioctl(cmd, arg);
}

// gtest does not allow TEST and TEST_F in one suite, so the test without a fixture below goes
// under c_api instead.
class c_api_test : public client_test {};

TEST_F(c_api_test, a_read_returns_the_level_and_clears_the_error_text)
{
	sim_host::op_set_gpio(host().dev(0), 8, 1);	/* pin 11 is line 8 */
	// 7 is neither level and the text is not empty, so both checks fail if the call leaves its
	// outputs alone.
	unsigned value = 7;
	char msg[256] = "stale";
	EXPECT_EQ(c_caller_read_pin(sim_ioctl, &transport(), 11, &value, msg, sizeof(msg)), 0);
	EXPECT_EQ(value, 1u);
	EXPECT_STREQ(msg, "");
}

TEST_F(c_api_test, a_refusal_is_negative_errno_with_the_whole_message)
{
	unsigned value = 7;
	char msg[256] = "";
	EXPECT_EQ(c_caller_read_pin(sim_ioctl, &transport(), 9, &value, msg, sizeof(msg)), -EFAULT);
	EXPECT_EQ(value, 7u);	/* untouched on failure */
	EXPECT_STREQ(msg, "gpio get 9: pin 9 cannot be read (EFAULT: Bad address)");

	// The low field takes 2 first; then 15 for the high field is over the limit of 8, and that
	// second result is returned.
	EXPECT_EQ(c_caller_reg114(sim_ioctl, &transport(), 2, 15, msg, sizeof(msg)), -EINVAL);
	EXPECT_STREQ(msg, "reg114 hi 15: register 0x114 field value 15 out of range 0-8 "
			  "(EINVAL: Invalid argument)");
	EXPECT_EQ(host().reg(0, 0x114), 2u);	/* the low field went through */
}

/* A NULL pointer or a field outside the enum is refused before anything reaches the board. */
TEST_F(c_api_test, null_pointers_and_bad_enums_are_refused_with_einval_and_send_nothing)
{
	libkelo_client *c = libkelo_client_new(sim_ioctl, &transport());
	ASSERT_NE(c, nullptr);
	// Counted after the client exists, so the comparison below covers only the refused calls.
	auto copies = ukern::umem_copies();
	EXPECT_EQ(libkelo_gpio_get(c, 0, nullptr), -EINVAL);
	EXPECT_STREQ(libkelo_error(c), "gpio get: no place for the value (NULL) (EINVAL: Invalid argument)");
	EXPECT_EQ(libkelo_mcu_info(c, nullptr), -EINVAL);
	EXPECT_EQ(libkelo_i2c_scan(c, nullptr), -EINVAL);
	EXPECT_EQ(libkelo_reg114_set(c, static_cast<libkelo_reg114_field>(2), 1), -EINVAL);
	EXPECT_STREQ(libkelo_error_reason(c), "no such field (LIBKELO_REG114_LO or _HI)");
	EXPECT_EQ(libkelo_error_errno(c), EINVAL);
	EXPECT_EQ(host().reg(0, 0x114), 0u);
	EXPECT_EQ(ukern::umem_copies().from_user, copies.from_user) << "no command reached the library";
	unsigned v;
	EXPECT_EQ(libkelo_gpio_get(nullptr, 0, &v), -EINVAL);
	EXPECT_EQ(libkelo_wdt_set_mode(nullptr, 1), -EINVAL);
	// Without a client there is nowhere to keep a message, and the text is empty rather than NULL.
	EXPECT_STREQ(libkelo_error(nullptr), "");
	EXPECT_EQ(libkelo_wdt_mode_parse(nullptr, &v), -EINVAL);
	// Cleared first, so the EINVAL below must come from the failed libkelo_client_new, which has
	// no client to report through.
	errno = 0;
	EXPECT_EQ(libkelo_client_new(nullptr, nullptr), nullptr);
	EXPECT_EQ(errno, EINVAL);
	libkelo_close(c);
}

/* The kernel's EBUSY while the watchdog device is active: the library names the cause. */
TEST(c_api, a_busy_mode_or_kick_line_names_the_active_watchdog_device)
{
	// A lambda without captures converts to a C function pointer; it ignores its context, so
	// nullptr will do.
	auto busy = [](void *, unsigned int, void *) { return -EBUSY; };
	libkelo_client *c = libkelo_client_new(busy, nullptr);
	const char *const active = "the board's watchdog device is active (open, or closed without 'V'): it has "
				   "the watchdog until a close after 'V'";
	EXPECT_EQ(libkelo_wdt_set_mode(c, 1), -EBUSY);
	EXPECT_STREQ(libkelo_error_reason(c), active);
	EXPECT_EQ(libkelo_gpio_set(c, 10, 1), -EBUSY);
	EXPECT_EQ(std::string(libkelo_error_reason(c)), std::string("pin 10 is the kick line: ") + active);
	EXPECT_EQ(libkelo_gpio_set(c, 9, 1), -EBUSY);
	EXPECT_STREQ(libkelo_error_reason(c), "") << "only the kick line is the watchdog device's";
	libkelo_close(c);
}

TEST_F(c_api_test, a_failure_comes_in_parts_and_a_success_clears_them)
{
	libkelo_client *c = libkelo_client_new(sim_ioctl, &transport());
	unsigned v;
	EXPECT_EQ(libkelo_gpio_get(c, 8, &v), -EFAULT);
	EXPECT_STREQ(libkelo_error_command(c), "gpio get");
	EXPECT_STREQ(libkelo_error_argument(c), "8");
	EXPECT_STREQ(libkelo_error_reason(c), "pin 8 cannot be read");
	EXPECT_EQ(libkelo_error_errno(c), EFAULT);
	// The same client again: this success has to wipe what the failure on pin 8 left.
	EXPECT_EQ(libkelo_gpio_get(c, 0, &v), 0);
	EXPECT_STREQ(libkelo_error_command(c), "");
	EXPECT_EQ(libkelo_error_errno(c), 0);
	libkelo_close(c);
	EXPECT_STREQ(libkelo_errno_name(EBUSY), "EBUSY");
	EXPECT_EQ(libkelo_errno_name(200), nullptr);
	EXPECT_STREQ(libkelo_wdt_mode_name(98), "kick");
	EXPECT_EQ(libkelo_wdt_mode_name(3), nullptr);
	// Hex is accepted: 0x63 is 6 * 16 + 3 = 99.
	EXPECT_EQ(libkelo_wdt_mode_parse("0x63", &v), 0);
	EXPECT_EQ(v, 99u);
	EXPECT_EQ(libkelo_wdt_mode_parse("-1", &v), -EINVAL);
	EXPECT_STREQ(libkelo_version(), KELO_VERSION);
}

} // namespace
