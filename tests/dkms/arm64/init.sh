#!/bin/busybox sh
# shellcheck shell=dash
# The initramfs of the arm64 DKMS guest: it loads the disk's drivers from
# /kmods (in the order of /kmods/order), mounts the Debian root on
# /dev/vda, runs its /kelo/run.sh in it as root with the kernel's file
# systems, writes the root as a tar archive to /dev/vdb where the script
# asks for it (/kelo/tar-out), and powers the machine off.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
# The kernel booted on one CPU (maxcpus=1, as the guest tests boot); the
# others for the build.
for c in /sys/devices/system/cpu/cpu[1-9]*; do
	[ -e "$c/online" ] && echo 1 > "$c/online"
done
while read -r ko; do
	insmod "/kmods/$ko" || echo "KELO-ARM64: insmod $ko failed"
done < /kmods/order
i=0
while [ ! -b /dev/vda ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
r=/newroot
mkdir -p $r
if mount -t ext4 /dev/vda $r; then
	mount -t proc proc $r/proc
	mount -t sysfs sysfs $r/sys
	mount -t devtmpfs dev $r/dev
	# What udev would add: bash's <(...), which dkms uses, needs /dev/fd.
	ln -sf /proc/self/fd $r/dev/fd
	ln -sf /proc/self/fd/0 $r/dev/stdin
	ln -sf /proc/self/fd/1 $r/dev/stdout
	ln -sf /proc/self/fd/2 $r/dev/stderr
	mkdir -p $r/dev/pts
	mount -t devpts devpts $r/dev/pts
	mount -t tmpfs tmpfs $r/tmp
	mount -t tmpfs tmpfs $r/run
	echo "KELO-ARM64: up, $(grep -c ^processor /proc/cpuinfo) CPU(s), $(uname -r)"
	chroot $r /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
		DEBIAN_FRONTEND=noninteractive /bin/sh /kelo/run.sh
	echo "KELO-ARM64-RESULT rc=$?"
	for m in run tmp dev/pts dev sys/kernel/debug sys proc; do umount $r/$m 2> /dev/null; done
	if [ -e $r/kelo/tar-out ]; then
		rm -f $r/kelo/tar-out
		tar -C $r -cf /dev/vdb . && echo "KELO-ARM64-TAR rc=0" || echo "KELO-ARM64-TAR rc=1"
	fi
	umount $r
else
	echo "KELO-ARM64-RESULT rc=99 (no root on /dev/vda)"
fi
sync
poweroff -f
