#!/bin/sh
# /init of the systemd guest: loads the modules as the guest suite's /init
# does, names board 0's watchdog device in systemd's configuration with
# RuntimeWatchdogSec=10s, and hands PID 1 to systemd, which then runs the
# checks (kelo-check.service).
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t debugfs debugfs /sys/kernel/debug
# Booted on one CPU (maxcpus=1, see scripts/guest-run): the others come up now.
for cpu in /sys/devices/system/cpu/cpu[0-9]*/online; do
	[ "$(cat "$cpu")" = 1 ] || echo 1 > "$cpu" || echo "KELO-GUEST: ${cpu%/online} did not come up"
done
echo "KELO-GUEST: cmdline $(cat /proc/cmdline)"
echo "KELO-GUEST: $(uname -r) up at $(cut -d' ' -f1 /proc/uptime) s, $(grep -c ^processor /proc/cpuinfo) CPU(s)"

rc=0
for m in $(cat /kelo/kmods.order); do
	busybox insmod "/kelo/kmods/$m" || rc=1
done
busybox insmod /kelo/tavo_lib_cx25821.ko || rc=1
busybox insmod /kelo/kelo_simhost.ko boards=1 || rc=1
node=""
for d in /sys/class/watchdog/watchdog*; do
	[ "$(cat "$d/identity" 2>/dev/null)" = "kelo-z7-r10 kelo_simhost 0" ] && node="/dev/${d##*/}"
done
if [ $rc -ne 0 ] || [ -z "$node" ]; then
	echo "KELO-GUEST: loading the modules failed, or board 0 has no watchdog device (${node:-none})"
	echo "KELO-GUEST-RESULT rc=1"
	busybox poweroff -f
fi
echo "$node" > /kelo/watchdog_node
mkdir -p /etc/systemd/system.conf.d
printf '[Manager]\nRuntimeWatchdogSec=10s\nWatchdogDevice=%s\n' "$node" > /etc/systemd/system.conf.d/kelo.conf
echo "KELO-GUEST: systemd takes $node, modules loaded at $(cut -d' ' -f1 /proc/uptime) s"
exec /lib/systemd/systemd
