// SPDX-License-Identifier: GPL-2.0
/*
 * The client library over the simulator's transport: each command's result,
 * and errors that name the command, the argument, the errno and the reason.
 */
#include <cerrno>
#include <cstdint>
#include <fcntl.h>

#include <gmock/gmock.h>

#include "client_fixture.h"

using ::testing::HasSubstr;

namespace {

// Drives pin 4 high and then low, so each get has a different level to bring back than the one
// before it.
TEST_F(client_test, gpio_set_drives_the_line_and_gpio_get_reads_it_back)
{
	// 256 is 0x100, whose low byte is zero, so a value cut to eight bits on its way would drive
	// the line low and fail here.
	ASSERT_TRUE(client().gpio_set(4, 256).ok());	/* any non-zero value is high */
	EXPECT_EQ(host().levels(0) >> 19 & 1, 1u);
	auto high = client().gpio_get(4);
	ASSERT_TRUE(high.ok()) << high.err().why();
	EXPECT_EQ(high.value(), 1u);

	ASSERT_TRUE(client().gpio_set(4, 0).ok());
	EXPECT_EQ(client().gpio_get(4).value(), 0u);
}

/* A failed command has no value to give: value() says so instead of making one up. */
TEST_F(client_test, the_value_of_a_failure_throws_and_names_the_failure)
{
	auto r = client().gpio_get(9);
	ASSERT_FALSE(r.ok());
	try {
		(void)r.value();
		// Reached only if value() returns instead of throwing; without it the test would pass with
		// no exception at all.
		ADD_FAILURE() << "value() of a failure returned";
	} catch (const kelo::bad_result_access &e) {
		EXPECT_STREQ(e.what(), "kelo::result::value() of a failed gpio get 9: pin 9 cannot be read "
				       "(EFAULT: Bad address)");
	}
	EXPECT_EQ(r.err().errnum, EFAULT);
	// err() may be called on a success too and then gives errnum 0, which lets the tables below
	// take .err() without testing ok() first.
	EXPECT_EQ(client().gpio_get(0).err().errnum, 0) << "a success has no error";
}

struct refusal_row {
	// True sends gpio_set(pin, 1), false gpio_get(pin).
	bool drive;
	unsigned pin;
	// The argument as the error repeats it: the pin alone for a get, "PIN=1" for a set.
	const char *argument;
	const char *reason;
	const char *kernel_line;	/* the library's own line for it */
};

// The last row's pin is all ones: the client prints it unsigned, as 4294967295, while the kernel's
// line shows the same bits signed, as -1.
constexpr refusal_row refusal_tbl[] = {
	{ false, 8, "8", "pin 8 cannot be read", "\n PIO 8 not support input" },
	{ false, 10, "10", "pin 10 cannot be read", "\n PIO 10 not support input" },
	{ true, 11, "11=1", "pin 11 cannot be driven", "\n PIO 11 not support output" },
	{ false, 12, "12", "pin 12 does not exist (pins 0-11)", "\n pio num  12 over" },
	{ true, 12, "12=1", "pin 12 does not exist (pins 0-11)", "\n pio num  12 over" },
	{ false, 0xFFFFFFFF, "4294967295", "pin 4294967295 does not exist (pins 0-11)",
	  "\n pio num  -1 over" },
};

TEST_F(client_test, refused_pin_commands_say_why_and_keep_the_kernels_errno)
{
	for (const refusal_row &r : refusal_tbl) {
		SCOPED_TRACE(std::string(r.drive ? "set " : "get ") + r.argument);
		// The log is compared whole below, so it must hold this row's line and none from the row
		// before.
		ukern::log_clear();
		kelo::error e = r.drive ? client().gpio_set(r.pin, 1).err()
					: client().gpio_get(r.pin).err();
		EXPECT_EQ(e.command, r.drive ? "gpio set" : "gpio get");
		EXPECT_EQ(e.argument, r.argument);
		EXPECT_EQ(e.errnum, EFAULT);
		EXPECT_EQ(e.reason, r.reason);
		EXPECT_EQ(e.why(), std::string(r.reason) + " (EFAULT: Bad address)");
		/* The kernel was asked, not second-guessed. */
		EXPECT_EQ(ukern::log_text(), r.kernel_line);
	}
}

TEST_F(client_test, reg114_sets_one_field_and_refuses_values_above_8)
{
	// Starting from all ones makes each bit that a set clears visible. Setting lo to 8 turns the
	// lowest byte from FF to 78, setting hi to 3 turns the third byte from FF to 73, and the other
	// two bytes must stay FF.
	host().set_reg(0, 0x114, 0xFFFFFFFF);
	ASSERT_TRUE(client().reg114_set(kelo::field::lo, 8).ok());
	ASSERT_TRUE(client().reg114_set(kelo::field::hi, 3).ok());
	EXPECT_EQ(host().reg(0, 0x114), 0xFF73FF78u);

	// 9 is the first value past the limit; the register is compared again afterwards to show that
	// the refusal changed nothing.
	auto r = client().reg114_set(kelo::field::hi, 9);
	ASSERT_FALSE(r.ok());
	EXPECT_EQ(r.err().what(), "reg114 hi 9");
	EXPECT_EQ(r.err().errnum, EINVAL);
	EXPECT_EQ(r.err().why(),
		  "register 0x114 field value 9 out of range 0-8 (EINVAL: Invalid argument)");
	EXPECT_EQ(host().reg(0, 0x114), 0xFF73FF78u);
}

TEST_F(client_test, info_and_scan_return_what_the_board_holds)
{
	auto info = client().mcu_info();
	ASSERT_TRUE(info.ok()) << info.err().why();
	EXPECT_EQ(info.value().version, 1);
	EXPECT_EQ(info.value().reversion, 5);
	EXPECT_EQ(info.value().board_id, 7);
	EXPECT_EQ(info.value().card_id, 3);

	// Device 0x44 stops answering, which brings the scan's count down to 1.
	host().add_fault(0, { board::fault_no_answer, 0x44, 0, 0 });
	auto scan = client().scan();
	ASSERT_TRUE(scan.ok()) << scan.err().why();
	EXPECT_EQ(scan.value(), 1u);	/* only the controller is left */
}

TEST_F(client_test, watchdog_modes_reach_the_board)
{
	ASSERT_TRUE(client().wdt_set_mode(KELO_WDT_ON).ok());
	EXPECT_TRUE(host().mcu(0).wdt_on);
	EXPECT_EQ(host().dev(0)->wdt_flag, 1);
	// The order matters: on has set both the controller's state and wdt_flag, so nokick can be
	// seen to clear the flag alone.
	ASSERT_TRUE(client().wdt_set_mode(KELO_WDT_NOKICK).ok());
	EXPECT_TRUE(host().mcu(0).wdt_on);	/* nokick leaves the controller as it was */
	EXPECT_EQ(host().dev(0)->wdt_flag, 0);
}

/* Copies the library cannot make: what each command says then. */
struct copy_row {
	// Selects the command in run_copy_row and labels the row in a failure.
	const char *name;
	// The rows that expect a result back use read_only, so the copy out fails; those whose
	// argument the library must first read use none.
	ukern::prot prot;
	const char *what;
	const char *reason;
};

constexpr copy_row copy_tbl[] = {
	{ "info", ukern::prot::read_only, "info",
	  "the library could not return the controller information" },
	{ "scan", ukern::prot::read_only, "scan", "the library could not return the count" },
	{ "wdt", ukern::prot::none, "wdt on", "the library could not read the mode" },
	{ "reg114", ukern::prot::none, "reg114 lo 3", "the library could not read the value" },
	{ "gpio", ukern::prot::none, "gpio get 0", "the library refused the pin request" },
};

// Issues the command a row names, with the arguments its what text repeats. A name without a
// branch here falls through to gpio get 0, so a new row needs its own branch unless that is the
// command it means.
kelo::error run_copy_row(kelo::client &c, const copy_row &r)
{
	std::string n = r.name;
	if (n == "info")
		return c.mcu_info().err();
	if (n == "scan")
		return c.scan().err();
	if (n == "wdt")
		return c.wdt_set_mode(KELO_WDT_ON).err();
	if (n == "reg114")
		return c.reg114_set(kelo::field::lo, 3).err();
	return c.gpio_get(0).err();
}

TEST_F(client_test, failed_copies_name_the_command_and_what_could_not_move)
{
	for (const copy_row &r : copy_tbl) {
		SCOPED_TRACE(r.name);
		// The protection stays on the transport until the next row replaces it, so each row must
		// set its own before its command runs.
		transport().set_arg_protection(r.prot);
		kelo::error e = run_copy_row(client(), r);
		EXPECT_EQ(e.errnum, EFAULT);
		EXPECT_EQ(e.what(), r.what);
		EXPECT_EQ(e.reason, r.reason);
	}
}

TEST_F(client_test, the_library_refuses_every_command_of_an_unbound_board_with_enodev)
{
	host().unbind(0);
	// The log and the transfers are emptied after the unbind, so whatever is found at the end
	// comes from the six commands.
	ukern::log_clear();
	host().clear_transfers(0);
	// All six commands run while this array is filled, before the first check; the log and
	// transfer checks after the loop therefore cover them together.
	const std::pair<const char *, kelo::error> rows[] = {
		{ "gpio get", client().gpio_get(0).err() },
		{ "gpio set", client().gpio_set(0, 1).err() },
		{ "wdt", client().wdt_set_mode(KELO_WDT_ON).err() },
		{ "info", client().mcu_info().err() },
		{ "scan", client().scan().err() },
		{ "reg114", client().reg114_set(kelo::field::hi, 3).err() },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.first);
		EXPECT_EQ(r.second.errnum, ENODEV);
		EXPECT_EQ(r.second.why(), "the board is not bound (ENODEV: No such device)");
	}
	EXPECT_EQ(ukern::log_text(), "");	/* refused before any work */
	EXPECT_TRUE(host().transfers(0).empty());
}

TEST_F(client_test, a_register_update_whose_read_failed_is_named_as_such)
{
	// The register holds a non-zero value so that a write built on a failed read, taken as zero,
	// would show as a lost 5.
	host().set_reg(0, 0x114, 0x00050000);
	// The fault is put on the address of the bus's own i2c client, so the read that begins the
	// field update gets no answer.
	ASSERT_TRUE(host().add_fault(0, { board::fault_no_answer, host().bus(0)->i2c_client.addr, 0, 0 }));
	kelo::error e = client().reg114_set(kelo::field::lo, 3).err();
	EXPECT_EQ(e.errnum, EIO);
	EXPECT_EQ(e.what(), "reg114 lo 3");
	EXPECT_EQ(e.why(), "register 0x114 could not be read; nothing written (EIO: Input/output error)");
	host().clear_faults(0);
	EXPECT_EQ(host().reg(0, 0x114), 0x00050000u);
}

TEST(fd_transport, a_node_that_takes_no_board_commands_is_enotty)
{
	int err = 0;
	// /dev/null opens like any node but knows none of the board's ioctls, so the failure comes
	// from the command and not from open.
	auto t = kelo::fd_transport::open("/dev/null", &err);
	ASSERT_TRUE(t) << "open /dev/null: errno " << err;
	kelo::client c(*t);
	auto e = c.mcu_info().err();
	EXPECT_EQ(e.errnum, ENOTTY);
	EXPECT_EQ(e.what(), "info");
	EXPECT_THAT(e.why(), HasSubstr("the device does not take board commands (ENOTTY:"));

	// A failed open gives an empty pointer and puts the errno in err, which a successful open may
	// have left at 0.
	EXPECT_FALSE(kelo::fd_transport::open("/nonexistent/kelo0", &err));
	EXPECT_EQ(err, ENOENT);
}

TEST(wdt_modes, names_and_numbers_parse_and_nothing_else)
{
	struct row {
		const char *text;
		bool ok;
		unsigned mode;
	};
	// A mode may be a name in lower case or a number, decimal or hex: 0x62 is 6 * 16 + 2 = 98, the
	// same as kick. Numbers without a name, such as 5, parse too. The upper bound is 32 bits:
	// 4294967295 fits, and 4294967296, one more, is refused.
	constexpr row rows[] = {
		{ "on", true, 1 },      { "off", true, 2 },	 { "kick", true, 98 },
		{ "nokick", true, 99 }, { "0x62", true, 98 },	 { "5", true, 5 },
		{ "4294967295", true, 0xFFFFFFFF }, { "4294967296", false, 0 },
		{ "-1", false, 0 },     { "ON", false, 0 },	 { "", false, 0 },
		{ "1x", false, 0 },
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.text);
		// No row expects 12345, so a parse that reports success without storing a mode fails the
		// comparison below.
		unsigned mode = 12345;
		EXPECT_EQ(kelo::wdt_mode_parse(r.text, &mode), r.ok);
		// For refused text only the return value is checked; what mode holds then is left open.
		if (r.ok) {
			EXPECT_EQ(mode, r.mode);
		}
	}
}

} // namespace
