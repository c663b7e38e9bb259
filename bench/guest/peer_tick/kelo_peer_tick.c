// SPDX-License-Identifier: GPL-2.0
/*
 * kelo_peer_tick.c - the benchmark's anchor for the keep-alive tick: a bare
 * delayed work on the shared workqueue that re-arms itself for period_ms
 * (default 1000) at the end of each run, as the library's tick does, and
 * does nothing else. What its periods show is what the workqueue and the
 * timer wheel give any such work in the same guest.
 *
 * debugfs kelo_peer_tick/stamps: one line per run, oldest first,
 * "<run> <us> <jiffies>" (us: ktime_get, the clock the simulated host
 * stamps its set-pin calls with); writing to it forgets the runs so far.
 * The last PEER_STAMPS runs are kept.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/jiffies.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/workqueue.h>

#define PEER_STAMPS 1024u

static unsigned int period_ms = 1000;
module_param(period_ms, uint, 0444);
MODULE_PARM_DESC(period_ms, "delay the work re-arms itself with, 1 to 10000 ms (default 1000)");

struct peer_stamp {
	u64 us;
	unsigned long jiffies;
};

static struct peer_stamp stamps[PEER_STAMPS];
static unsigned long runs;	/* runs recorded since load or the last clear */
static DEFINE_SPINLOCK(stamps_lock);
static struct delayed_work peer_work;
static struct dentry *peer_dir;

static void peer_run(struct work_struct *work)
{
	struct peer_stamp s = { ktime_to_us(ktime_get()), jiffies };

	spin_lock(&stamps_lock);
	stamps[runs % PEER_STAMPS] = s;
	runs++;
	spin_unlock(&stamps_lock);
	schedule_delayed_work(&peer_work, msecs_to_jiffies(period_ms));
}

static int stamps_show(struct seq_file *m, void *unused)
{
	unsigned long n, i, first;
	struct peer_stamp s;

	spin_lock(&stamps_lock);
	n = runs;
	spin_unlock(&stamps_lock);
	first = n > PEER_STAMPS ? n - PEER_STAMPS : 0;
	for (i = first; i < n; i++) {
		spin_lock(&stamps_lock);
		/* A clear or a wrap while printing ends the listing. */
		if (runs < n || runs - i > PEER_STAMPS) {
			spin_unlock(&stamps_lock);
			break;
		}
		s = stamps[i % PEER_STAMPS];
		spin_unlock(&stamps_lock);
		seq_printf(m, "%lu %llu %lu\n", i, s.us, s.jiffies);
	}
	return 0;
}

static int stamps_open(struct inode *inode, struct file *file)
{
	return single_open(file, stamps_show, NULL);
}

static ssize_t stamps_write(struct file *file, const char __user *buf,
			    size_t len, loff_t *ppos)
{
	spin_lock(&stamps_lock);
	runs = 0;
	spin_unlock(&stamps_lock);
	return len;
}

static const struct file_operations stamps_fops = {
	.owner = THIS_MODULE,
	.open = stamps_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = stamps_write,
};

static int __init peer_init(void)
{
	if (period_ms < 1 || period_ms > 10000)
		return -EINVAL;
	peer_dir = debugfs_create_dir("kelo_peer_tick", NULL);
	debugfs_create_file("stamps", 0644, peer_dir, NULL, &stamps_fops);
	INIT_DELAYED_WORK(&peer_work, peer_run);
	schedule_delayed_work(&peer_work, msecs_to_jiffies(period_ms));
	return 0;
}

static void __exit peer_exit(void)
{
	/* Safe against the work re-arming itself meanwhile. */
	cancel_delayed_work_sync(&peer_work);
	debugfs_remove_recursive(peer_dir);
}

module_init(peer_init);
module_exit(peer_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Bare 1000 ms delayed work: the kernel's own period, beside the kelo tick");
