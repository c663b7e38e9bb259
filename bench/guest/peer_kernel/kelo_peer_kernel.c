// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_peer_kernel.c - the benchmark's anchors for the board's paths that
 * have no device of the kernel's own in the guest: what the kernel's own
 * registrations and its own I2C and log calls cost, in the same guest.
 *
 * debugfs kelo_peer_kernel/
 *   wdt     "+" registers one more watchdog device as softdog registers
 *           its own (its options, a 60 s timeout, callbacks that do
 *           nothing); "-" unregisters the newest (watchdog_unregister_device).
 *           Reads back the count registered.
 *   scan    "ADAPTER MODE": the bus scan done with the kernel's own calls on
 *           i2c adapter ADAPTER: an empty read through i2c_transfer at each
 *           7-bit address, and after each the log line the board's scan
 *           writes. MODE 1: the transfers only, 2: the log lines only (of
 *           the results the last full scan saw), 3: both; plus 4: the
 *           lines handed to printk as "%pV" of a va_format, as the
 *           library's printk wrapper hands its own. Reads back
 *           "<answered> <ns>" of the last run, timed in the kernel.
 * Each write does its whole work before it returns, so a caller that times
 * it times the path plus one system call, as for a command of the board.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/i2c.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>
#include <linux/watchdog.h>

#define PEER_WDT_MAX 16
#define PEER_SCAN_ADDRS 128

static DEFINE_MUTEX(peer_lock);
static struct watchdog_device peer_wdd[PEER_WDT_MAX];
static unsigned int peer_wdd_count;
static int peer_answer[PEER_SCAN_ADDRS];	/* the last full scan's results */
static int peer_scan_answered;
static u64 peer_scan_ns;
static struct dentry *peer_dir;

static int peer_wdt_nop(struct watchdog_device *wdd)
{
	return 0;
}

static const struct watchdog_info peer_wdt_info = {
	.options = WDIOF_SETTIMEOUT | WDIOF_KEEPALIVEPING | WDIOF_MAGICCLOSE,
	.identity = "kelo peer watchdog",
};

static const struct watchdog_ops peer_wdt_ops = {
	.owner = THIS_MODULE,
	.start = peer_wdt_nop,
	.stop = peer_wdt_nop,
	.ping = peer_wdt_nop,
};

static int peer_wdt_add(void)
{
	struct watchdog_device *wdd;
	int ret;

	if (peer_wdd_count == PEER_WDT_MAX)
		return -ENOSPC;
	wdd = &peer_wdd[peer_wdd_count];
	memset(wdd, 0, sizeof(*wdd));
	wdd->info = &peer_wdt_info;
	wdd->ops = &peer_wdt_ops;
	wdd->min_timeout = 1;
	wdd->max_timeout = 65535;
	wdd->timeout = 60;
	watchdog_stop_on_reboot(wdd);
	ret = watchdog_register_device(wdd);
	if (!ret)
		peer_wdd_count++;
	return ret;
}

static ssize_t peer_wdt_write(struct file *file, const char __user *ubuf,
			      size_t len, loff_t *ppos)
{
	char c;
	int ret = 0;

	if (!len || get_user(c, ubuf))
		return -EINVAL;
	mutex_lock(&peer_lock);
	if (c == '+')
		ret = peer_wdt_add();
	else if (c == '-' && peer_wdd_count)
		watchdog_unregister_device(&peer_wdd[--peer_wdd_count]);
	else
		ret = -EINVAL;
	mutex_unlock(&peer_lock);
	return ret ? ret : len;
}

static ssize_t peer_wdt_read(struct file *file, char __user *ubuf,
			     size_t len, loff_t *ppos)
{
	char buf[16];
	int n;

	mutex_lock(&peer_lock);
	n = scnprintf(buf, sizeof(buf), "%u\n", peer_wdd_count);
	mutex_unlock(&peer_lock);
	return simple_read_from_buffer(ubuf, len, ppos, buf, n);
}

static const struct file_operations peer_wdt_fops = {
	.owner = THIS_MODULE,
	.read = peer_wdt_read,
	.write = peer_wdt_write,
};

/* A line handed over as the library's wrapper hands its lines to printk. */
static __printf(1, 2) void peer_printk_handed_over(const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	printk(KERN_DEFAULT "%pV", &vaf);
	va_end(args);
}

#define peer_line(mode, ...) \
	do { \
		if ((mode) & 4) \
			peer_printk_handed_over(__VA_ARGS__); \
		else \
			printk(__VA_ARGS__); \
	} while (0)

/* The board's probe of one address: the transfer, then its log lines. */
static void peer_probe(struct i2c_adapter *adap, int addr, int mode)
{
	u8 scratch = 0;
	struct i2c_msg msg = { .addr = addr, .flags = I2C_M_RD, .len = 0, .buf = &scratch };
	int ret;

	if (mode & 1)
		peer_answer[addr] = i2c_transfer(adap, &msg, 1);
	if (!(mode & 2))
		return;
	ret = peer_answer[addr];
	if (ret > 0)
		peer_line(mode, "\nWM addr 0x%2x ,ret= %d ", addr << 1, ret);
	else
		peer_line(mode, "\nWM addr 0x%2x  ERR= %d", addr << 1, ret);
	if (ret > 0)
		peer_line(mode, "Find 0x%x dev\n", addr << 1);
}

static ssize_t peer_scan_write(struct file *file, const char __user *ubuf,
			       size_t len, loff_t *ppos)
{
	struct i2c_adapter *adap;
	int nr, mode, addr, answered = 0;
	char buf[32];
	u64 t0;

	if (len >= sizeof(buf) || copy_from_user(buf, ubuf, len))
		return -EINVAL;
	buf[len] = 0;
	if (sscanf(buf, "%d %d", &nr, &mode) != 2 || !(mode & 3) || mode > 7)
		return -EINVAL;
	adap = i2c_get_adapter(nr);
	if (!adap)
		return -ENODEV;
	mutex_lock(&peer_lock);
	t0 = ktime_get_ns();
	for (addr = 0; addr < PEER_SCAN_ADDRS; addr++)
		peer_probe(adap, addr, mode);
	peer_scan_ns = ktime_get_ns() - t0;
	for (addr = 0; addr < PEER_SCAN_ADDRS; addr++)
		answered += peer_answer[addr] > 0;
	peer_scan_answered = answered;
	mutex_unlock(&peer_lock);
	i2c_put_adapter(adap);
	return len;
}

static ssize_t peer_scan_read(struct file *file, char __user *ubuf,
			      size_t len, loff_t *ppos)
{
	char buf[48];
	int n;

	mutex_lock(&peer_lock);
	n = scnprintf(buf, sizeof(buf), "%d %llu\n", peer_scan_answered, peer_scan_ns);
	mutex_unlock(&peer_lock);
	return simple_read_from_buffer(ubuf, len, ppos, buf, n);
}

static const struct file_operations peer_scan_fops = {
	.owner = THIS_MODULE,
	.read = peer_scan_read,
	.write = peer_scan_write,
};

static int __init peer_init(void)
{
	peer_dir = debugfs_create_dir("kelo_peer_kernel", NULL);
	debugfs_create_file("wdt", 0644, peer_dir, NULL, &peer_wdt_fops);
	debugfs_create_file("scan", 0644, peer_dir, NULL, &peer_scan_fops);
	return 0;
}

static void __exit peer_exit(void)
{
	debugfs_remove_recursive(peer_dir);
	while (peer_wdd_count)
		watchdog_unregister_device(&peer_wdd[--peer_wdd_count]);
}

module_init(peer_init);
module_exit(peer_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("The kernel's own watchdog registration, I2C transfers and log lines, beside the kelo board's");
