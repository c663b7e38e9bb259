#!/bin/bash
# SPDX-License-Identifier: GPL-2.0
#
# gpio_mockup.sh - gpio-mockup, the kernel's own simulated gpiochip, built
# at bench time for a guest kernel: Debian ships neither gpio-mockup nor
# gpio-sim, so drivers/gpio/gpio-mockup.c is taken from Debian's
# linux-source of the kernel's release (/usr/src/linux-source-X.Y.tar.xz;
# scripts/setup installs those of 6.1 and 6.12) and built out of tree
# against the kernel's headers, beside our stand-in for the simulated
# interrupts the kernels leave out (gpio_mockup/kelo_irq_sim_standin.c).
# 6.1's gpio-mockup.c includes gpiolib's private header, taken from the same
# source. Nothing of the source is kept in the tree; the one change to the copy in
# OUT is its chip limit, 10 -> 16, so that it registers as many chips as
# the host has boards.
#
#   bench/gpio_mockup.sh KERNEL OUT     prints OUT/gpio_mockup_bench.ko
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prog=gpio_mockup.sh
[ $# -eq 2 ] || { echo "usage: $prog KERNEL OUT" >&2; exit 2; }
eval "$(KELO_KVER="$1" "$root/scripts/guest-kernel")"
out="$(mkdir -p "$2" && cd "$2" && pwd)"

# The release X.Y of the kernel: its source, else none.
release="$(sed -n 's/^\([0-9]*\.[0-9]*\).*/\1/p' <<<"$KVER")"
tarball="/usr/src/linux-source-$release.tar.xz"
[ -f "$tarball" ] || { echo "$prog: $tarball not installed (apt-get install linux-source-$release)" >&2; exit 1; }
src="$out/gpio-mockup.c"
if [ ! -s "$src.orig" ] || [ ! -s "$out/gpiolib.h" ]; then
	tar -xJf "$tarball" -C "$out" --strip-components=3 \
		"linux-source-$release/drivers/gpio/gpio-mockup.c" "linux-source-$release/drivers/gpio/gpiolib.h"
	mv "$src" "$src.orig"
fi
sed 's/^#define GPIO_MOCKUP_MAX_GC\t10$/#define GPIO_MOCKUP_MAX_GC\t16/' "$src.orig" >"$src"
grep -q '^#define GPIO_MOCKUP_MAX_GC	16$' "$src" ||
	{ echo "$prog: $tarball: no chip limit of 10 in gpio-mockup.c" >&2; exit 1; }
ln -sfn "$root/bench/guest/gpio_mockup/Kbuild" "$out/Kbuild"
ln -sfn "$root/bench/guest/gpio_mockup/kelo_irq_sim_standin.c" "$out/kelo_irq_sim_standin.c"
make -s -C "$KDIR" M="$out" modules >"$out/kbuild.log" 2>&1 ||
	{ cat "$out/kbuild.log" >&2; echo "$prog: gpio-mockup did not build for $KVER" >&2; exit 1; }
echo "$out/gpio_mockup_bench.ko"
