// SPDX-License-Identifier: GPL-2.0
/*
 * client.cpp - the board commands: argument records in, results out, and
 * the reason behind each refusal.
 *
 * The kernel refuses every pin command with the same EFAULT and tells the
 * cause only in its log; the capability masks of kelo_ap.h let the client
 * name the cause itself.
 */
#include <cerrno>
#include <string>

#include "libkelo_impl.hpp"
#include "pin_table.hpp"

namespace kelo {
namespace {

/* The watchdog device owns the controller's watchdog and the kick line. */
const char *const wdt_busy = "the board's watchdog device is active (open, or closed without 'V'): "
			     "it has the watchdog until a close after 'V'";

// errnum is positive here. An empty result means no pin-specific cause is known, and make_error()
// then tries common_reason().
std::string pin_reason(unsigned pin, bool drive, int errnum)
{
	if (errnum == EBUSY && drive && pin == kick_pin)
		return std::string("pin 10 is the kick line: ") + wdt_busy;
	if (errnum != EFAULT)
		return "";
	// Existence is tested before the masks, since pin_readable() and pin_drivable() are also false
	// for a pin that does not exist and would give the wrong cause.
	if (!pin_exists(pin))
		return "pin " + std::to_string(pin) + " does not exist (pins 0-" +
		       std::to_string(KELO_PIO_COUNT - 1) + ")";
	if (!drive && !pin_readable(pin))
		return "pin " + std::to_string(pin) + " cannot be read";
	if (drive && !pin_drivable(pin))
		return "pin " + std::to_string(pin) + " cannot be driven";
	// The masks allow this request, so they cannot explain the refusal.
	return "the library refused the pin request";
}

/* Reasons that do not depend on the command. */
std::string common_reason(int errnum)
{
	// EFAULT and EBUSY are left out because their meaning depends on the command; the callers word
	// those.
	switch (errnum) {
	case ENODEV:
		return "the board is not bound";
	case ENXIO:
		return "no board at this device";
	case EINTR:
		return "interrupted before the board was reached";
	case ENOTTY:
		return "the device does not take board commands";
	default:
		return "";
	}
}

error make_error(const char *command, std::string argument, int errnum,
		 std::string reason)
{
	// A reason from the command wins over the common one. If both are empty, error::why() shows
	// the errno text alone.
	if (reason.empty())
		reason = common_reason(errnum);
	return error{ command, std::move(argument), errnum, std::move(reason) };
}

} // namespace

bool pin_exists(unsigned pin)
{
	return pin < KELO_PIO_COUNT;
}

bool pin_readable(unsigned pin)
{
	// The existence test must come first, as it bounds the shift count. The shift binds tighter
	// than &, so bit number pin is tested: with a mask of 0x5, pin 2 gives 1 and pin 1 gives 0.
	return pin_exists(pin) && (KELO_PIO_READABLE_MASK >> pin & 1u);
}

bool pin_drivable(unsigned pin)
{
	return pin_exists(pin) && (KELO_PIO_DRIVABLE_MASK >> pin & 1u);
}

result<unsigned> client::gpio_get(unsigned pin)
{
	// Get and set share one ioctl, and the first member tells them apart. The value starts at 0
	// and is read back from the same record after the call.
	kelo_gpio_s rec = { KELO_GPIO_GET, pin, 0 };
	int ret = t_.ioctl(KELO_GPIO, &rec);
	// Only a negative return is a failure; -ret makes the errno positive for the error object.
	if (ret < 0)
		return make_error("gpio get", std::to_string(pin), -ret,
				  pin_reason(pin, false, -ret));
	return unsigned(rec.value);
}

result<none> client::gpio_set(unsigned pin, unsigned value)
{
	// Pin and value are sent unchecked. The masks are consulted only after a refusal, to explain
	// it.
	kelo_gpio_s rec = { KELO_GPIO_SET, pin, value };
	int ret = t_.ioctl(KELO_GPIO, &rec);
	if (ret < 0)
		return make_error("gpio set", std::to_string(pin) + "=" + std::to_string(value),
				  -ret, pin_reason(pin, true, -ret));
	return none{};
}

result<none> client::wdt_set_mode(unsigned mode)
{
	kelo_u32 arg = mode;
	int ret = t_.ioctl(KELO_WDT, &arg);
	if (ret < 0) {
		// wdt_mode_name() can give null, in which case the error shows the mode's number instead.
		const char *name = wdt_mode_name(mode);
		return make_error("wdt", name ? name : std::to_string(mode), -ret,
				  -ret == EFAULT	? "the library could not read the mode"
				  : -ret == EBUSY ? wdt_busy
						  : "");
	}
	return none{};
}

result<mcu_info_s> client::mcu_info()
{
	// Zeroed first, so a member the transport does not fill reads as 0.
	mcu_info_s info = {};
	int ret = t_.ioctl(KELO_MCU_INFO, &info);
	if (ret < 0)
		return make_error("info", "", -ret,
				  -ret == EFAULT ? "the library could not return the controller information" : "");
	return info;
}

result<unsigned> client::scan()
{
	kelo_u32 count = 0;
	int ret = t_.ioctl(KELO_I2C_SCAN, &count);
	if (ret < 0)
		return make_error("scan", "", -ret,
				  -ret == EFAULT ? "the library could not return the count" : "");
	return unsigned(count);
}

result<none> client::reg114_set(field f, unsigned value)
{
	kelo_u32 arg = value;
	const char *command = f == field::lo ? "reg114 lo" : "reg114 hi";
	// The request number selects the field; the argument carries the value alone.
	int ret = t_.ioctl(f == field::lo ? KELO_REG114_LO : KELO_REG114_HI, &arg);
	if (ret < 0) {
		std::string reason;
		// The range is not checked before sending. It only explains an EINVAL afterwards, so an
		// EINVAL for a value within range gets no reason text.
		if (-ret == EINVAL && value > reg114_max)
			reason = "register 0x114 field value " + std::to_string(value) +
				 " out of range 0-" + std::to_string(reg114_max);
		else if (-ret == EIO)
			reason = "register 0x114 could not be read; nothing written";
		else if (-ret == EFAULT)
			reason = "the library could not read the value";
		return make_error(command, std::to_string(value), -ret, reason);
	}
	return none{};
}

} // namespace kelo
