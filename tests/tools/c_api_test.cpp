// SPDX-License-Identifier: GPL-2.0
/*
 * The C interface, called from C over a transport given as a C callback.
 */
#include <cerrno>

#include "c_caller.h"
#include "client_fixture.h"

namespace {

int sim_ioctl(void *ctx, unsigned int cmd, void *arg)
{
	return static_cast<sim_transport *>(ctx)->ioctl(cmd, arg);
}

class c_api_test : public client_test {};

TEST_F(c_api_test, a_read_returns_the_level_and_clears_the_error_text)
{
	sim_host::op_set_gpio(host().dev(0), 8, 1);	/* pin 11 is line 8 */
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

	EXPECT_EQ(c_caller_reg114(sim_ioctl, &transport(), 2, 15, msg, sizeof(msg)), -EINVAL);
	EXPECT_STREQ(msg, "reg114 hi 15: register 0x114 field value 15 out of range 0-8 "
			  "(EINVAL: Invalid argument)");
	EXPECT_EQ(host().reg(0, 0x114), 2u);	/* the low field went through */
}

} // namespace
