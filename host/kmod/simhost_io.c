// SPDX-License-Identifier: GPL-2.0
/*
 * simhost_io.c - a simulated board's faces to the kernel: an i2c_adapter
 * whose transfers the board model carries out, a gpio_chip over the
 * model's GPIO bank, and the host's three operations that the library is
 * handed at bind, which reach the same bank and, through the kernel's I2C
 * core, the same adapter. So i2c-dev and the i2c-tools see the library's
 * bus, and gpiolib and the gpiod tools its 32 lines.
 */
#include <linux/delay.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/sched/signal.h>

#include "kelo_simhost_ioctl.h"
#include "simhost.h"

#define SIMHOST_LINES	32	/* the bridge's GPIO lines */

u64 simhost_now_us(void)
{
	return ktime_to_us(ktime_get());
}

static struct simhost_board *simhost_board_of(struct cx25821_dev *dev)
{
	return container_of(dev, struct simhost_board, dev);
}

static void simhost_drive(struct simhost_board *b, int line, int level)
{
	unsigned long irqflags;
	u64 now = simhost_now_us();

	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	simhost_model_set_pin(b->model, line, level, now);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
}

u32 simhost_levels(struct simhost_board *b)
{
	unsigned long irqflags;
	u32 levels;

	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	levels = simhost_model_levels(b->model);
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	return levels;
}

/* ---- the host's operations, as handed to the library at bind ---- */

/* Counts a call of a host operation made while the library has the board unbound. */
static void simhost_check_bound(struct simhost_board *b, bool *seen)
{
	/* Pairs with unbind's release: seen, kelo_z7_r10_remove had returned. */
	if (!*seen && smp_load_acquire(&b->lib_unbound)) {
		*seen = true;
		atomic_inc(&b->calls_unbound);
	}
}

/*
 * The library's transfers go through the kernel's I2C core like any other;
 * the knobs of simhost.h may make them slow, or take the ioctl's lock.
 */
int simhost_i2c_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	struct simhost_board *b = i2c_get_adapdata(adap);
	struct simhost_knobs knobs = simhost_knobs(b);
	u32 delay_us = knobs.xfer_delay_us;
	bool cycle = knobs.lock_cycle && READ_ONCE(b->in_bind);
	bool unbound = false;
	int ret;

	simhost_check_bound(b, &unbound);
	if (cycle)
		mutex_lock(&b->cycle_lock);
	WRITE_ONCE(b->lib_caller, current);
	ret = i2c_transfer(adap, msgs, num);
	WRITE_ONCE(b->lib_caller, NULL);
	if (cycle)
		mutex_unlock(&b->cycle_lock);
	if (delay_us)
		usleep_range(delay_us, delay_us + delay_us / 8);
	simhost_check_bound(b, &unbound);
	return ret;
}

/*
 * The set-pin delay: a sleep a fatal signal ends early, so that a command
 * whose process is killed does not stay for it. The tick's worker has no
 * signals and sleeps it whole.
 */
static void simhost_setpin_sleep(u32 ms)
{
	unsigned long end = jiffies + msecs_to_jiffies(ms) + 1;

	while (time_before(jiffies, end) && !fatal_signal_pending(current))
		schedule_timeout_killable(end - jiffies);
}

/*
 * Called from the library's tick on the shared workqueue and from commands
 * at once; never unbinds. The optional delay holds a tick inside the host,
 * after the call has been recorded.
 */
void simhost_set_gpio(struct cx25821_dev *dev, int line, int level)
{
	struct simhost_board *b = simhost_board_of(dev);
	u64 now = simhost_now_us();
	unsigned long irqflags;
	bool unbound = false;
	u32 delay_ms;

	simhost_check_bound(b, &unbound);
	atomic_inc(&b->in_setpin);
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	simhost_model_set_pin(b->model, line, level, now);
	delay_ms = b->setpin_delay_ms;
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	if (delay_ms)
		simhost_setpin_sleep(delay_ms);
	raw_spin_lock_irqsave(&b->bank_lock, irqflags);
	b->setpin_last_exit_us = simhost_now_us();
	raw_spin_unlock_irqrestore(&b->bank_lock, irqflags);
	atomic_dec(&b->in_setpin);
	simhost_check_bound(b, &unbound);
}

u32 simhost_get_gpio(struct cx25821_dev *dev, int line)
{
	struct simhost_board *b = simhost_board_of(dev);
	bool unbound = false;
	u32 levels;

	simhost_check_bound(b, &unbound);
	levels = simhost_levels(b);
	simhost_check_bound(b, &unbound);
	return levels;
}

/* ---- the bus: an i2c_adapter whose transfers the board model carries out ---- */

/*
 * Returns num on success, else a negative errno (-ENXIO: no acknowledge).
 * The library's own transfers meet the board's faults as the board makes
 * them; every other caller gets the I2C core's contract: a short reply is
 * -EPROTO, and -EIO stands for a result fault that cannot be told as it is.
 */
static int simhost_master_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs,
			       int num)
{
	struct simhost_board *b = i2c_get_adapdata(adap);
	u16 client_flags = READ_ONCE(b->bus.i2c_client.flags);
	u32 period = READ_ONCE(b->bus.i2c_period);
	bool strict = READ_ONCE(b->lib_caller) != current;
	u64 now = simhost_now_us();
	int ret;

	mutex_lock(&b->bus_lock);
	ret = simhost_model_transfer(b->model, msgs, num, now, client_flags,
				     period, strict);
	mutex_unlock(&b->bus_lock);
	return ret;
}

static u32 simhost_functionality(struct i2c_adapter *adap)
{
	return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

static const struct i2c_algorithm simhost_algo = {
	.master_xfer = simhost_master_xfer,
	.functionality = simhost_functionality,
};

/* ---- the lines: a gpio_chip over the same bank as the host's operations ---- */

static int simhost_gpio_get(struct gpio_chip *chip, unsigned int offset)
{
	struct simhost_board *b = gpiochip_get_data(chip);

	return (simhost_levels(b) >> offset) & 1;
}

static void simhost_gpio_set(struct gpio_chip *chip, unsigned int offset,
			     int value)
{
	simhost_drive(gpiochip_get_data(chip), offset, value ? 1 : 0);
}

/* The bank has no direction: every line can be read and driven. */
static int simhost_gpio_direction_input(struct gpio_chip *chip,
					unsigned int offset)
{
	return 0;
}

static int simhost_gpio_direction_output(struct gpio_chip *chip,
					 unsigned int offset, int value)
{
	simhost_gpio_set(chip, offset, value);
	return 0;
}

/* ---- registration ---- */

/* Return negative errno on error. */
int simhost_io_add(struct simhost_board *b)
{
	int ret;

	b->adap.owner = THIS_MODULE;
	b->adap.algo = &simhost_algo;
	snprintf(b->adap.name, sizeof(b->adap.name), KELO_SIMHOST_I2C_NAME "%d",
		 b->index);
	i2c_set_adapdata(&b->adap, b);
	ret = i2c_add_adapter(&b->adap);
	if (ret)
		return ret;

	snprintf(b->label, sizeof(b->label), KELO_SIMHOST_GPIO_LABEL "%d", b->index);
	b->chip.label = b->label;
	b->chip.owner = THIS_MODULE;
	b->chip.base = -1;
	b->chip.ngpio = SIMHOST_LINES;
	/* Honest: the bank's lock is a raw spinlock, which never sleeps. */
	b->chip.can_sleep = false;
	b->chip.get = simhost_gpio_get;
	b->chip.set = simhost_gpio_set;
	b->chip.direction_input = simhost_gpio_direction_input;
	b->chip.direction_output = simhost_gpio_direction_output;
	ret = gpiochip_add_data(&b->chip, b);
	if (ret)
		goto err_adapter;
	return 0;

err_adapter:
	i2c_del_adapter(&b->adap);
	return ret;
}

void simhost_io_del(struct simhost_board *b)
{
	gpiochip_remove(&b->chip);
	i2c_del_adapter(&b->adap);
}
