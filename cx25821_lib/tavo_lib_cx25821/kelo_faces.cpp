// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_faces.cpp - the operations of the board's gpio_chip and watchdog
 * device. They hold the board bound for the call and reach the board only
 * through the pin command's steps and the watchdog's kick and hand-over,
 * so that gpiolib and the watchdog core get the same refusals, lock and
 * lifetime as the board's own commands.
 */
#include "kelo.h"
#include "kelo_faces.h"
#include "kelo_os.h"
#include "kelo_rt.h"

namespace {

constexpr int kelo_einval = KELO_EINVAL;
constexpr int kelo_enodev = KELO_ENODEV;

/* The pin command refuses with -EFAULT; gpiolib's callers expect -EINVAL. */
int kelo_face_refusal(int err)
{
	return err == KELO_EFAULT ? kelo_einval : err;
}

void kelo_pin_out_mark(struct cx25821_dev *dev, unsigned int pin, bool out)
{
	if (out)
		kelo_os_set_bit(pin, &dev->kelo_pin_out);
	else
		kelo_os_clear_bit(pin, &dev->kelo_pin_out);
}

} // namespace

extern "C" {

const char *const kelo_pin_names[KELO_PIO_COUNT] = {
	"pin0", "pin1", "pin2", "pin3", "pin4", "pin5",
	"pin6", "pin7", "pin8", "pin9", "pin10-kick", "pin11",
};

/* ---- the gpio_chip ---- */

int kelo_face_pin_get_direction(struct cx25821_dev *dev, unsigned int pin)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	int caps = kelo_pin_caps(pin);
	int dir;
	if (!(caps & PIO_DIR_IN))
		dir = KELO_LINE_OUT;
	else if (!(caps & PIO_DIR_OUT))
		dir = KELO_LINE_IN;
	else
		dir = (read_once(dev->kelo_pin_out) & (1ul << pin)) ? KELO_LINE_OUT : KELO_LINE_IN;
	kelo_board_put(dev);
	return dir;
}

/* Nothing to tell the host: it has no direction operation. */
int kelo_face_pin_direction_input(struct cx25821_dev *dev, unsigned int pin)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	struct kelo_log log = { KELO_OS_LOG_FACE, 0, 0 };
	int ret = kelo_face_refusal(kelo_pin_check(pin, PIO_DIR_IN, &log));
	if (!ret)
		kelo_pin_out_mark(dev, pin, false);
	kelo_board_put(dev);
	return ret;
}

int kelo_face_pin_direction_output(struct cx25821_dev *dev, unsigned int pin,
				   int value)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	struct kelo_log log = { KELO_OS_LOG_FACE, 0, 0 };
	int ret = kelo_face_refusal(kelo_pin_drive(dev, pin, u32(value), &log));
	if (!ret)
		kelo_pin_out_mark(dev, pin, true);
	kelo_board_put(dev);
	return ret;
}

/*
 * A line that can only be driven reads back the level the library drove
 * last, as gpiolib drivers read an output; the host has no read of it.
 */
int kelo_face_pin_get(struct cx25821_dev *dev, unsigned int pin)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	int ret;
	if (kelo_pin_caps(pin) & PIO_DIR_IN) {
		struct kelo_log log = { KELO_OS_LOG_FACE, 0, 0 };
		ret = kelo_face_refusal(kelo_pin_read(dev, pin, &log));
	} else {
		ret = kelo_pin_driven(dev, pin);
	}
	kelo_board_put(dev);
	return ret;
}

int kelo_face_pin_set(struct cx25821_dev *dev, unsigned int pin, int value)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	struct kelo_log log = { KELO_OS_LOG_FACE, 0, 0 };
	int ret = kelo_face_refusal(kelo_pin_drive(dev, pin, u32(value), &log));
	kelo_board_put(dev);
	return ret;
}

/* ---- the watchdog device ---- */

namespace {

typedef int (*kelo_hand_over_fn)(struct cx25821_dev *dev, u8 *buf);

int kelo_face_hand_over(struct cx25821_dev *dev, kelo_hand_over_fn hand_over)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	u8 buf[5] = { 0, 0, 0, 0, 0 };	/* the controller frame, as KELO_WDT's */
	int ret = hand_over(dev, buf);
	kelo_board_put(dev);
	return ret;
}

} // namespace

/*
 * A board that is going away starts and stops nothing, and says so with
 * success: the watchdog core's open reads the device back after a start
 * that failed, from a record that unregistering clears, so no start may
 * fail while the device goes. What the opener then holds gets errors
 * once the device is gone, as any removed watchdog's file does.
 */
int kelo_face_wdt_start(struct cx25821_dev *dev)
{
	int ret = kelo_face_hand_over(dev, kelo_wdt_take);
	return ret == kelo_enodev ? 0 : ret;
}

int kelo_face_wdt_stop(struct cx25821_dev *dev)
{
	int ret = kelo_face_hand_over(dev, kelo_wdt_give_back);
	return ret == kelo_enodev ? 0 : ret;
}

int kelo_face_wdt_ping(struct cx25821_dev *dev)
{
	if (kelo_board_get(dev))
		return kelo_enodev;
	kelo_wdt_kick(dev);
	kelo_board_put(dev);
	return 0;
}

} // extern "C"
