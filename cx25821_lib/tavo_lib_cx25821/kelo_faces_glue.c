// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_faces_glue.c - the board in the kernel's own frameworks, kernel
 * side: per bound board a gpio_chip of the twelve logical pins and a
 * watchdog device, allocated and registered at bind and removed at unbind
 * (kelo_os_faces_add/remove), whose callbacks are the core's kelo_face_*
 * operations. Their parent is the board's I2C adapter where the host
 * registered it, so that they sit under the board in sysfs.
 *
 * The board controller's watchdog has a fixed timeout of its own; the
 * device offers the user's timeout as the watchdog core does for such
 * hardware: the core kicks the board between the user's keep-alives
 * (max_hw_heartbeat_ms), and after a close without the magic character
 * stops kicking once the user's timeout has passed, so the controller
 * resets the board. A reboot stops the device: the board's watchdog resets
 * the board, not the machine, so it cannot help a reboot that hangs.
 */
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/gpio/consumer.h>
#include <linux/gpio/driver.h>
#include <linux/gpio/machine.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/property.h>
#include <linux/rcupdate.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/version.h>
#include <linux/watchdog.h>
#include <asm/barrier.h>

#include "cx25821.h"
#include "kelo_faces.h"
#include "kelo_os.h"

#define KELO_FACE_NAME		"kelo-z7-r10"
/*
 * Seconds. No timeout can be shorter than the controller's own 5, the
 * default; a longer one is the core's to keep.
 */
#define KELO_WDT_TIMEOUT	5
#define KELO_WDT_MAX_TIMEOUT	3600
/*
 * The controller's own timeout: with a longer user timeout the core kicks
 * the board every half of it between the user's keep-alives.
 */
#define KELO_WDT_HW_HEARTBEAT_MS	5000
#define KELO_KICK_CONSUMER	"watchdog kick"

static unsigned int timeout;
module_param(timeout, uint, 0444);
MODULE_PARM_DESC(timeout, "watchdog timeout in seconds, " __stringify(KELO_WDT_TIMEOUT) " to "
		 __stringify(KELO_WDT_MAX_TIMEOUT) " (default "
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
	struct list_head node;		/* on kelo_faces_list */
	struct gpio_chip chip;
	struct gpio_desc *kick;		/* the kick line, held by the library */
	int kick_pin;
	struct task_struct *kick_claimer;	/* the library's own request of it, under way */
	struct watchdog_device wdd;
	struct watchdog_info info;
	/*
	 * The line names as a "gpio-line-names" property: every board has
	 * the same names, and gpiolib warns of each name another chip has
	 * when they come as the chip's own names array, not as a property.
	 */
	struct fwnode_handle *fwnode;
	/*
	 * The chip's label, and the watchdog's identity as far as its 31
	 * characters go: room for the name and a whole adapter name.
	 */
	char label[sizeof(KELO_FACE_NAME " ") + sizeof_field(struct i2c_adapter, name)];
	bool wdd_ready;		/* registered: start may run (release/acquire) */
	bool has_chip;
	bool has_wdd;
	struct rcu_head rcu;
};

/* The registrations of every bound board, for the unload. */
static LIST_HEAD(kelo_faces_list);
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

/*
 * No one but the library requests the kick line, not even in the moments
 * between the chip's registration and the library's own request, or
 * between its release and the chip's removal.
 */
static int kelo_chip_request(struct gpio_chip *chip, unsigned int offset)
{
	struct kelo_faces *f = gpiochip_get_data(chip);

	if (offset == f->kick_pin && READ_ONCE(f->kick_claimer) != current)
		return -EBUSY;
	return 0;
}

/* gpiolib drives only lines it set as outputs, which the table allows. */
static void kelo_chip_set(struct gpio_chip *chip, unsigned int offset, int value)
{
	kelo_face_pin_set(kelo_chip_dev(chip), offset, value);
}

#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 7, 0)
/*
 * The chip's device_add links the device and its software node and takes
 * a reference on the node only when both links were made; device_del puts
 * one whatever happened (drivers/base/swnode.c), and then reads the node
 * it may have freed. Where a link could not be made (a failed allocation),
 * the reference is taken here, so that the removal puts what it took.
 */
static void kelo_chip_node_balance(struct kelo_faces *f)
{
	struct device *dev = gpio_device_to_device(gpiod_to_gpio_device(f->kick));
	struct kernfs_node *link = sysfs_get_dirent(dev->kobj.sd, "software_node");

	if (link)
		sysfs_put(link);
	else
		fwnode_handle_get(f->fwnode);
}
#else
/* 6.1's gpiolib gives no way to its device; there the gap stays the kernel's. */
static void kelo_chip_node_balance(struct kelo_faces *f)
{
}
#endif

/*
 * The library's own request of the kick line. A client's request that got
 * the line's flag first is refused by kelo_chip_request and lets it go at
 * once: the library tries again a few times.
 */
static struct gpio_desc *kelo_chip_claim_kick(struct kelo_faces *f)
{
	struct gpio_desc *desc;
	int tries = 10;

	WRITE_ONCE(f->kick_claimer, current);
	do {
		desc = gpiochip_request_own_desc(&f->chip, f->kick_pin, KELO_KICK_CONSUMER,
						 GPIO_LOOKUP_FLAGS_DEFAULT, GPIOD_ASIS);
		if (PTR_ERR_OR_ZERO(desc) != -EBUSY)
			break;
		usleep_range(10, 20);
	} while (--tries);
	WRITE_ONCE(f->kick_claimer, NULL);
	return desc;
}

/*
 * The kick line is the library's: the tick or the watchdog device drives
 * it, and the phase word follows only their edges. Held in gpiolib, it
 * shows its holder and no client can request it. The fixed lines 5 and 6
 * stay requestable outputs: the library drives them once at bind and
 * keeps nothing that a client's drive would put wrong.
 *
 * Return negative errno on error.
 */
static int kelo_chip_add(struct kelo_faces *f, struct device *parent, int npins,
			 int kick_pin)
{
	struct gpio_chip *chip = &f->chip;
	int ret;

	chip->label = f->label;
	chip->parent = parent;
	chip->fwnode = f->fwnode;
	chip->owner = THIS_MODULE;
	chip->base = -1;
	chip->ngpio = npins;
	/* The host's pin operations carry no promise of atomic context. */
	chip->can_sleep = true;
	chip->request = kelo_chip_request;
	chip->get_direction = kelo_chip_get_direction;
	chip->direction_input = kelo_chip_direction_input;
	chip->direction_output = kelo_chip_direction_output;
	chip->get = kelo_chip_get;
	chip->set = kelo_chip_set;
	f->kick_pin = kick_pin;
	ret = gpiochip_add_data(chip, f);
	if (ret)
		return ret;
	f->kick = kelo_chip_claim_kick(f);
	if (IS_ERR(f->kick)) {
		ret = PTR_ERR(f->kick);
		gpiochip_remove(chip);
		return ret;
	}
	kelo_chip_node_balance(f);
	return 0;
}

/* ---- the watchdog device ---- */

static struct cx25821_dev *kelo_wdd_dev(struct watchdog_device *wdd)
{
	struct kelo_faces *f = watchdog_get_drvdata(wdd);

	return f->dev;
}

/*
 * On 6.12 the core's start marks the hardware running, and the end of a
 * registration takes the module and pings when it finds the watchdog
 * running: an open between the device node's creation and that end would
 * leave the module held for good (and a kick out of turn). Until
 * registration is over, an open fails with -EBUSY; no unregistration can
 * run meanwhile, as the board's binds and unbinds take turns.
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
	return kelo_face_wdt_stop(kelo_wdd_dev(wdd));
}

static int kelo_wdd_ping(struct watchdog_device *wdd)
{
	return kelo_face_wdt_ping(kelo_wdd_dev(wdd));
}

/*
 * With a hardware heartbeat the core stops checking max_timeout: the
 * device refuses what it does not report.
 */
static int kelo_wdd_set_timeout(struct watchdog_device *wdd, unsigned int t)
{
	if (t > wdd->max_timeout)
		return -EINVAL;
	wdd->timeout = t;
	return 0;
}

static const struct watchdog_ops kelo_wdd_ops = {
	.owner = THIS_MODULE,
	.start = kelo_wdd_start,
	.stop = kelo_wdd_stop,
	.ping = kelo_wdd_ping,
	.set_timeout = kelo_wdd_set_timeout,
};

/* Return negative errno on error. */
static int kelo_wdd_add(struct kelo_faces *f, struct device *parent)
{
	struct watchdog_device *wdd = &f->wdd;
	int ret;

	f->info.options = WDIOF_KEEPALIVEPING | WDIOF_MAGICCLOSE | WDIOF_SETTIMEOUT;
	strscpy(f->info.identity, f->label, sizeof(f->info.identity));
	wdd->info = &f->info;
	wdd->ops = &kelo_wdd_ops;
	wdd->parent = parent;
	wdd->min_timeout = KELO_WDT_TIMEOUT;
	wdd->max_timeout = KELO_WDT_MAX_TIMEOUT;
	wdd->max_hw_heartbeat_ms = KELO_WDT_HW_HEARTBEAT_MS;
	wdd->timeout = KELO_WDT_TIMEOUT;
	/* A value out of range is logged, and the default kept. */
	if (timeout > KELO_WDT_MAX_TIMEOUT)
		pr_err("%s: timeout %u out of range, %u kept\n", f->label, timeout, wdd->timeout);
	else
		watchdog_init_timeout(wdd, timeout, NULL);
	watchdog_set_nowayout(wdd, nowayout);
	watchdog_stop_on_reboot(wdd);
	watchdog_set_drvdata(wdd, f);
	ret = watchdog_register_device(wdd);
	if (ret)
		return ret;
	/* Pairs with the acquire in start: an open sees the device whole. */
	smp_store_release(&f->wdd_ready, true);
	return 0;
}

/* ---- registration at bind and unbind ---- */

/* The label names the board by its bus, as the host named the adapter. */
static void kelo_faces_label(struct kelo_faces *f, struct i2c_adapter *adap)
{
	if (adap && adap->name[0])
		snprintf(f->label, sizeof(f->label), KELO_FACE_NAME " %s", adap->name);
	else
		strscpy(f->label, KELO_FACE_NAME, sizeof(f->label));
}

/* The adapter's device, where the host registered the adapter. */
static struct device *kelo_faces_parent(struct i2c_adapter *adap)
{
	return adap && device_is_registered(&adap->dev) ? &adap->dev : NULL;
}

static void kelo_faces_free_rcu(struct rcu_head *rcu)
{
	kfree(container_of(rcu, struct kelo_faces, rcu));
}

/*
 * The frameworks may still be in their own last steps after a callback of
 * ours returned (the watchdog core's open after its start, without a lock
 * of its own): the memory goes once every task has passed a voluntary
 * switch, which those steps never make. Nothing waits for it.
 */
static void kelo_faces_free(struct kelo_faces *f)
{
	call_rcu_tasks(&f->rcu, kelo_faces_free_rcu);
}

static void kelo_faces_unregister(struct kelo_faces *f)
{
	if (f->has_wdd)
		watchdog_unregister_device(&f->wdd);
	if (f->has_chip) {
		gpiochip_free_own_desc(f->kick);
		gpiochip_remove(&f->chip);
	}
	fwnode_remove_software_node(f->fwnode);
}

int kelo_os_faces_add(struct cx25821_dev *dev, const char *const *pin_names,
		      int npins, int kick_pin)
{
	struct cx25821_i2c *bus = dev->i2c_bus_ptr;
	struct i2c_adapter *adap = bus ? bus->i2c_client.adapter : NULL;
	struct device *parent = kelo_faces_parent(adap);
	const struct property_entry props[] = {
		PROPERTY_ENTRY_STRING_ARRAY_LEN("gpio-line-names", pin_names, npins),
		{ }
	};
	struct kelo_faces *f;
	int chip_err, wdd_err;

	f = kzalloc(sizeof(*f), GFP_KERNEL);
	if (!f)
		return -ENOMEM;
	f->dev = dev;
	kelo_faces_label(f, adap);
	/* Refcounted: a gpio_device that outlives the chip keeps it. */
	f->fwnode = fwnode_create_software_node(props, NULL);
	if (IS_ERR(f->fwnode)) {
		chip_err = PTR_ERR(f->fwnode);
		pr_err("%s: gpio_chip and watchdog device not registered: %d\n",
		       f->label, chip_err);
		kfree(f);
		return chip_err;
	}

	/* Both faces or none: a board is never half in the frameworks. */
	chip_err = kelo_chip_add(f, parent, npins, kick_pin);
	if (chip_err) {
		pr_err("%s: gpio_chip not registered: %d\n", f->label, chip_err);
		goto fail;
	}
	f->has_chip = true;
	wdd_err = kelo_wdd_add(f, parent);
	if (wdd_err) {
		pr_err("%s: watchdog device not registered: %d\n", f->label, wdd_err);
		chip_err = wdd_err;
		goto fail;
	}
	f->has_wdd = true;

	mutex_lock(&kelo_faces_lock);
	list_add_tail(&f->node, &kelo_faces_list);
	mutex_unlock(&kelo_faces_lock);
	dev->kelo_faces = f;
	return 0;

fail:
	kelo_faces_unregister(f);
	kelo_faces_free(f);
	return chip_err;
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
	mutex_lock(&kelo_faces_lock);
	list_del(&f->node);
	mutex_unlock(&kelo_faces_lock);
	kelo_faces_unregister(f);
	kelo_faces_free(f);
}

/*
 * At unload, a host that went without unbinding its boards has left their
 * faces registered, with callbacks in this module: they go first. Their
 * records went with the host, so they are not touched.
 */
void kelo_faces_exit(void)
{
	struct kelo_faces *f, *next;

	mutex_lock(&kelo_faces_lock);
	list_for_each_entry_safe(f, next, &kelo_faces_list, node) {
		list_del(&f->node);
		kelo_faces_unregister(f);
		kelo_faces_free(f);
	}
	mutex_unlock(&kelo_faces_lock);
	/* The frees queued above and at every unbind, before the code goes. */
#ifdef CONFIG_TASKS_RCU
	rcu_barrier_tasks();
#else
	rcu_barrier();
#endif
}
