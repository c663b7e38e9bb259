#!/bin/bash
# check_layouts.sh GUEST_BUILD KVER...: the kernel C++ views that
# guest_modules@KVER generated (GUEST_BUILD/KVER/kmod/.../kelo_ktypes.h),
# side by side, and what the static assertions make of them:
#  - each kernel's own view passes the layout checks of the library
#    (kelo_klayout_check.cpp, compiled as the kernel build does);
#  - for every two kernels whose layouts differ, the C++ view of the kernel
#    types of one, put with the record layout that kernel C gave on the
#    other, fails them: a module whose C++ side was built for another
#    kernel than its C side does not build.
set -euo pipefail
guest="$1"
shift
root="$(cd "$(dirname "$0")/../.." && pwd)"
lib="$root/cx25821_lib/tavo_lib_cx25821"
work="$guest/layouts"
rm -rf "$work"
mkdir -p "$work"
fail=0

view() { echo "$guest/$1/kmod/tavo_lib_cx25821/kelo_gen/kelo_ktypes.h"; }
value() { sed -n "s/^#define KELO_K_$2 //p" "$(view "$1")"; }

layout_check() {	# folder holding a kelo_ktypes.h; the compiler's messages go to $2
	g++ -std=gnu++17 -fsyntax-only -ffreestanding -nostdinc -nostdinc++ -D__KERNEL__ \
		-I"$1" -I"$lib" -I"$root/host" "$lib/kelo_klayout_check.cpp" 2> "$2"
}

printf '%-28s %10s %12s %11s %9s %11s %11s\n' kernel i2c_client delayed_work work_struct mutex cx25821_i2c cx25821_dev
for k in "$@"; do
	[ -f "$(view "$k")" ] || { echo "FAILED: no generated view for $k: $(view "$k")" >&2; exit 1; }
	printf '%-28s %10s %12s %11s %9s %11s %11s\n' "$k" "$(value "$k" I2C_CLIENT_SIZE)" \
		"$(value "$k" DELAYED_WORK_SIZE)" "$(value "$k" WORK_STRUCT_SIZE)" \
		"$(value "$k" MUTEX_SIZE)" "$(value "$k" CX25821_I2C_SIZE)" "$(value "$k" CX25821_DEV_SIZE)"
done

for k in "$@"; do
	if layout_check "$(dirname "$(view "$k")")" "$work/own.err"; then
		echo "ok: $k: its own view passes"
	else
		echo "FAILED: $k: its own view fails the layout checks:" >&2
		cat "$work/own.err" >&2
		fail=1
	fi
done

pairs=0
for cxx in "$@"; do
	for c in "$@"; do
		[ "$cxx" != "$c" ] || continue
		# The kernel types as C++ sees them on $cxx, the records as C has them on $c.
		mixed="$work/$cxx-on-$c"
		mkdir -p "$mixed"
		{ grep -v '^#define KELO_K_CX25821_' "$(view "$cxx")"
		  grep '^#define KELO_K_CX25821_' "$(view "$c")"; } > "$mixed/kelo_ktypes.h"
		if cmp -s <(grep '^#define' "$(view "$cxx")" | sort) <(grep '^#define' "$mixed/kelo_ktypes.h" | sort); then
			echo "same layout: C++ of $cxx with C of $c"
			continue
		fi
		pairs=$((pairs + 1))
		if layout_check "$mixed" "$mixed/compile.err"; then
			echo "FAILED: C++ built for $cxx passes the layout checks of a module built for $c" >&2
			fail=1
		else
			echo "ok: C++ of $cxx with C of $c stops the build: $(grep -o 'static assertion failed: .*' "$mixed/compile.err" | head -n1)"
		fi
	done
done
echo "$pairs mismatched pairs tried"
exit $fail
