// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_faces_glue.c - the board in the kernel's own frameworks, kernel
 * side: per bound board a gpio_chip of the twelve logical pins and a
 * watchdog device, registered at bind and removed at unbind
 * (kelo_os_faces_add/remove), whose callbacks are the core's
 * kelo_face_* operations.
 *
 * The board's timeout is its controller's, unknown to the library: the
 * module parameter only says what WDIOC_GETTIMEOUT reports, and setting it
 * is not offered. The core does not ping on its own (no
 * max_hw_heartbeat_ms): after a close without the magic character nobody
 * kicks, and the controller resets the board.
 */
#include <linux/gpio/driver.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/property.h>
#include <linux/rcupdate.h>
#include <linux/string.h>
#include <linux/watchdog.h>
#include <asm/barrier.h>

#include "cx25821.h"
#include "kelo_faces.h"
#include "kelo_os.h"

#define KELO_WDT_TIMEOUT	5	/* seconds: the board controller's, unless told */
#define KELO_FACE_NAME		"kelo-z7-r10"
#define KELO_FACES_MAX		16	/* bound boards with faces; more bind without */

static unsigned int timeout = KELO_WDT_TIMEOUT;
module_param(timeout, uint, 0444);
MODULE_PARM_DESC(timeout, "the board controller's watchdog timeout in seconds, as the watchdog devices report it (default "
		 __stringify(KELO_WDT_TIMEOUT) ")");

static bool nowayout = WATCHDOG_NOWAYOUT;
module_param(nowayout, bool, 0444);
MODULE_PARM_DESC(nowayout, "watchdog devices cannot be stopped once started (default="
		 __stringify(WATCHDOG_NOWAYOUT) ")");

static_assert(GPIO_LINE_DIRECTION_OUT == KELO_LINE_OUT &&
	      GPIO_LINE_DIRECTION_IN == KELO_LINE_IN,
	      "the core's line directions are gpiolib's");
static_assert(KELO_EBUSY == -EBUSY, "the core's -EBUSY is the kernel's");

/* One board's registrations; dev->kelo_faces points here while bound. */
struct kelo_faces {
	struct cx25821_dev *dev;
	struct gpio_chip chip;
	struct watchdog_device wdd;
	struct watchdog_info info;
	/*
	 * The line names as a "gpio-line-names" property: every board has
	 * the same names, and gpiolib warns of each name another chip has
	 * when they come as the chip's own names array, not as a property.
	 */
	struct property_entry props[2];
	struct software_node node;
	/*
	 * The chip's label, and the watchdog's identity as far as its 31
	 * characters go: room for the name and a whole adapter name.
	 */
	char label[sizeof(KELO_FACE_NAME " ") + sizeof_field(struct i2c_adapter, name)];
	bool wdd_ready;		/* registered: start may run (release/acquire) */
	bool wdd_ending;	/* being unregistered: stop keeps the device active */
	bool has_node;
	bool has_chip;
	bool has_wdd;
};

/*
 * The library allocates nothing: a slot per board, free while its dev is
 * NULL. A slot's memory outlives its registration, and the slots are taken
 * in turn, so that the frameworks' last steps after a removal (gpiolib's
 * calls that raced with it, the watchdog core's bookkeeping after a
 * callback) meet memory that no new registration has reused yet.
 */
static struct kelo_faces kelo_faces_slots[KELO_FACES_MAX];
static unsigned int kelo_faces_next;	/* the slot to try first */
/* Guards the slots' dev and kelo_faces_next: boards may bind at once. */
static DEFINE_MUTEX(kelo_faces_lock);

/* ---- the gpio_chip ---- */

static struct cx25821_dev *kelo_chip_dev(struct gpio_chip *chip)
{
	struct kelo_faces *f = gpiochip_get_data(chip);

	return f->dev;
}

static int kelo_chip_get_direction(struct gpio_chip *chip, unsigned int offset)
{
	return kelo_face_pin_get_direction(kelo_chip_dev(chip), offset);
}

static int kelo_chip_direction_input(struct gpio_chip *chip, unsigned int offset)
{
	return kelo_face_pin_direction_input(kelo_chip_dev(chip), offset);
}

static int kelo_chip_direction_output(struct gpio_chip *chip, unsigned int offset,
				      int value)
{
	return kelo_face_pin_direction_output(kelo_chip_dev(chip), offset, value);
}

static int kelo_chip_get(struct gpio_chip *chip, unsigned int offset)
{
	return kelo_face_pin_get(kelo_chip_dev(chip), offset);
}

/* gpiolib drives only lines it set as outputs, which the table allows. */
static void kelo_chip_set(struct gpio_chip *chip, unsigned int offset, int value)
{
	kelo_face_pin_set(kelo_chip_dev(chip), offset, value);
}

/* Return negative errno on error. */
static int kelo_chip_add(struct kelo_faces *f, const char *const *pin_names,
			 int npins)
{
	struct gpio_chip *chip = &f->chip;
	int ret;

	f->props[0] = PROPERTY_ENTRY_STRING_ARRAY_LEN("gpio-line-names", pin_names, npins);
	f->node.properties = f->props;
	ret = software_node_register(&f->node);
	if (ret)
		return ret;
	f->has_node = true;

	chip->label = f->label;
	chip->fwnode = software_node_fwnode(&f->node);
	chip->owner = THIS_MODULE;
	chip->base = -1;
	chip->ngpio = npins;
	/* The host's pin operations carry no promise of atomic context. */
	chip->can_sleep = true;
	chip->get_direction = kelo_chip_get_direction;
	chip->direction_input = kelo_chip_direction_input;
	chip->direction_output = kelo_chip_direction_output;
	chip->get = kelo_chip_get;
	chip->set = kelo_chip_set;
	ret = gpiochip_add_data(chip, f);
	if (ret) {
		software_node_unregister(&f->node);
		f->has_node = false;
	}
	return ret;
}

/* ---- the watchdog device ---- */

static struct cx25821_dev *kelo_wdd_dev(struct watchdog_device *wdd)
{
	struct kelo_faces *f = watchdog_get_drvdata(wdd);

	return f->dev;
}

/*
 * The watchdog core makes the device node before its registration ends,
 * and at that end takes the module and pings if the watchdog already runs:
 * an open in between would leave the module held for good (and a kick out
 * of turn). Until registration is over, an open fails with -EBUSY.
 */
static int kelo_wdd_start(struct watchdog_device *wdd)
{
	struct kelo_faces *f = watchdog_get_drvdata(wdd);

	/* Pairs with the release that ends the registration. */
	if (!smp_load_acquire(&f->wdd_ready))
		return -EBUSY;
	return kelo_face_wdt_start(f->dev);
}

static int kelo_wdd_stop(struct watchdog_device *wdd)
{
	struct kelo_faces *f = watchdog_get_drvdata(wdd);

	/* The board is unbound by now: nothing to give back (kelo_wdd_end_starts). */
	if (READ_ONCE(f->wdd_ending))
		return -ENODEV;
	return kelo_face_wdt_stop(f->dev);
}

static int kelo_wdd_ping(struct watchdog_device *wdd)
{
	return kelo_face_wdt_ping(kelo_wdd_dev(wdd));
}

static const struct watchdog_ops kelo_wdd_ops = {
	.owner = THIS_MODULE,
	.start = kelo_wdd_start,
	.stop = kelo_wdd_stop,
	.ping = kelo_wdd_ping,
};

/* Return negative errno on error. */
static int kelo_wdd_add(struct kelo_faces *f)
{
	struct watchdog_device *wdd = &f->wdd;
	int ret;

	f->info.options = WDIOF_KEEPALIVEPING | WDIOF_MAGICCLOSE;
	strscpy(f->info.identity, f->label, sizeof(f->info.identity));
	wdd->info = &f->info;
	wdd->ops = &kelo_wdd_ops;
	wdd->timeout = timeout;
	watchdog_set_nowayout(wdd, nowayout);
	watchdog_set_drvdata(wdd, f);
	ret = watchdog_register_device(wdd);
	if (ret)
		return ret;
	/* Pairs with the acquire in start: an open sees the device whole. */
	smp_store_release(&f->wdd_ready, true);
	return 0;
}

/*
 * The watchdog core's open runs start without its lock and, when start
 * fails, reads the device back from its own record, which unregistering
 * clears: a start the board refused while the device went away oopsed the
 * opener (a NULL dereference in watchdog_open, seen in the guest stress).
 * Marked active, the device gets no more starts: an open now succeeds
 * without one, and its file gets errors once the device is gone. Stops
 * fail from here on, as one would clear the mark; a stop already under
 * way may still clear it, so the mark is made again until it stays.
 * The grace period waits out the core's steps after a callback that came
 * before: they do not sleep, and RCU Tasks also waits for a caller
 * preempted among them.
 */
static void kelo_wdd_end_starts(struct kelo_faces *f)
{
	WRITE_ONCE(f->wdd_ending, true);
	do {
		set_bit(WDOG_ACTIVE, &f->wdd.status);
		synchronize_rcu_tasks();
	} while (!watchdog_active(&f->wdd));
}

/* ---- registration at bind and unbind ---- */

static void kelo_faces_free(struct kelo_faces *f)
{
	mutex_lock(&kelo_faces_lock);
	f->dev = NULL;
	mutex_unlock(&kelo_faces_lock);
}

/* The label names the board by its bus, as the host named the adapter. */
static void kelo_faces_label(struct kelo_faces *f)
{
	struct cx25821_i2c *bus = f->dev->i2c_bus_ptr;
	struct i2c_adapter *adap = bus ? bus->i2c_client.adapter : NULL;

	if (adap && adap->name[0])
		snprintf(f->label, sizeof(f->label), KELO_FACE_NAME " %s", adap->name);
	else
		strscpy(f->label, KELO_FACE_NAME, sizeof(f->label));
}

int kelo_os_faces_add(struct cx25821_dev *dev, const char *const *pin_names,
		      int npins)
{
	struct kelo_faces *f = NULL;
	int chip_err, wdd_err, i;

	mutex_lock(&kelo_faces_lock);
	for (i = 0; i < KELO_FACES_MAX && !f; i++) {
		struct kelo_faces *slot = &kelo_faces_slots[(kelo_faces_next + i) % KELO_FACES_MAX];

		if (!slot->dev)
			f = slot;
	}
	if (f) {
		kelo_faces_next = (f - kelo_faces_slots + 1) % KELO_FACES_MAX;
		memset(f, 0, sizeof(*f));
		f->dev = dev;
	}
	mutex_unlock(&kelo_faces_lock);
	if (!f)
		return -ENOSPC;
	kelo_faces_label(f);

	chip_err = kelo_chip_add(f, pin_names, npins);
	f->has_chip = !chip_err;
	wdd_err = kelo_wdd_add(f);
	f->has_wdd = !wdd_err;

	if (!f->has_chip && !f->has_wdd) {
		kelo_faces_free(f);
		return chip_err;
	}
	dev->kelo_faces = f;
	return chip_err ? chip_err : wdd_err;
}

/*
 * Once gone from gpiolib and the watchdog core, their open files get
 * errors and call nothing of ours; the core's board rule covers a callback
 * that was already under way.
 */
void kelo_os_faces_remove(struct cx25821_dev *dev)
{
	struct kelo_faces *f = dev->kelo_faces;

	if (!f)
		return;
	dev->kelo_faces = NULL;
	if (f->has_wdd) {
		kelo_wdd_end_starts(f);
		watchdog_unregister_device(&f->wdd);
	}
	if (f->has_chip)
		gpiochip_remove(&f->chip);
	if (f->has_node)
		software_node_unregister(&f->node);
	kelo_faces_free(f);
}
