#!/bin/bash
# make-root.sh DIR: a bookworm root with systemd in DIR, for the systemd
# guest: debootstrapped once (minbase, systemd, util-linux's wdctl) into a
# tarball of the chroot stage's cache (KELO_CHROOT_CACHE, default
# /var/cache/kelo-chroot; KELO_CHROOT_REFRESH=1 makes it again), without
# the documentation and package lists a booted guest never reads. Root only:
# exits 77 (a skip) otherwise.
set -euo pipefail
dir="$1"
cache="${KELO_CHROOT_CACHE:-/var/cache/kelo-chroot}"
suite=bookworm
tar="$cache/$suite-systemd.tar.zst"

if [ "$(id -u)" -ne 0 ]; then
	echo "make-root: skipped: debootstrap needs root"
	exit 77
fi
for tool in debootstrap zstd; do
	command -v "$tool" > /dev/null || { echo "make-root: $tool missing (scripts/setup installs it)" >&2; exit 1; }
done

# The release's mirror as this machine has it (deb822 or one-line sources).
mirror="$(sed -n 's/^URIs: *\(http[^ ]*debian\)\/\{0,1\}$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb  *\(http[^ ]*debian\)\/\{0,1\}  *bookworm .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

# The chroot stage's lock, one user of the package cache at a time, only
# to make the tarball: one that is there was renamed into place whole.
if [ ! -s "$tar" ] || [ -n "${KELO_CHROOT_REFRESH:-}" ]; then
	mkdir -p "$cache/archives/partial"
	exec 9> "$cache/lock"
	flock 9
fi
if [ ! -s "$tar" ] || [ -n "${KELO_CHROOT_REFRESH:-}" ]; then
	echo "make-root: debootstrap $suite with systemd from $mirror"
	tmp="$dir.debootstrap"
	rm -rf "$tmp"
	debootstrap --variant=minbase --cache-dir="$cache/archives" --include=systemd,util-linux \
		"$suite" "$tmp" "$mirror" > "$dir.debootstrap.log" 2>&1 ||
		{ tail -n 20 "$dir.debootstrap.log" >&2; exit 1; }
	rm -rf "$tmp"/usr/share/{doc,man,info,locale,lintian} "$tmp"/var/cache/apt/* \
		"$tmp"/var/lib/apt/lists/* "$tmp"/var/cache/debconf/*-old
	tar -C "$tmp" --zstd -cf "$tar.tmp" . && mv "$tar.tmp" "$tar"
	rm -rf "$tmp"
fi
rm -rf "$dir"
mkdir -p "$dir"
tar -C "$dir" --zstd -xf "$tar"
