#!/bin/busybox sh
# /init of the guest: mounts the kernel's file systems, loads i2c-dev and
# the two kelo modules, runs the test program with the arguments the host
# put in /kelo/args, prints its exit status and, when it failed, the
# kernel log, then powers the guest off.
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t debugfs debugfs /sys/kernel/debug
mount -t tmpfs tmpfs /tmp
# The kernel booted on one CPU (maxcpus=1, see scripts/guest-run): the
# others come up now, after the boot's live code patching.
for cpu in /sys/devices/system/cpu/cpu[0-9]*/online; do
	[ "$(cat "$cpu")" = 1 ] || echo 1 > "$cpu" || echo "KELO-GUEST: ${cpu%/online} did not come up"
done

echo "KELO-GUEST: cmdline $(cat /proc/cmdline)"
echo "KELO-GUEST: $(uname -r) up at $(cut -d' ' -f1 /proc/uptime) s, $(grep -c ^processor /proc/cpuinfo) CPU(s)"

rc=0
for m in $(cat /kelo/kmods.order); do
	insmod "/kelo/kmods/$m" || rc=1
done
insmod /kelo/tavo_lib_cx25821.ko || rc=1
insmod /kelo/kelo_simhost.ko boards=2 || rc=1

if [ $rc -eq 0 ]; then
	# shellcheck disable=SC2046
	# A hung test still ends here, with the kernel log printed below.
	timeout -s KILL "$(cat /kelo/test_timeout)" /kelo/kelo_guest_test $(cat /kelo/args)
	rc=$?
else
	echo "KELO-GUEST: loading the modules failed"
fi
echo "KELO-GUEST: done at $(cut -d' ' -f1 /proc/uptime) s"
# The kernel checkers' reports, whatever the test's status: lockdep and
# KCSAN write theirs below the console's log level.
if [ -f /kelo/report_pattern ]; then
	dmesg | grep -E -f /kelo/report_pattern | sed 's/^/KELO-GUEST-REPORT: /'
fi
echo "KELO-GUEST-RESULT rc=$rc"
if [ $rc -ne 0 ]; then
	echo "KELO-GUEST-DMESG-BEGIN"
	dmesg
	echo "KELO-GUEST-DMESG-END"
fi
sync
poweroff -f
