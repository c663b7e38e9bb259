#!/bin/bash
# check_dkms.sh GUEST_BUILD GUEST_TEST KELO KVER...: installs both modules
# with DKMS the way the README does (scripts/dkms-install --simhost) on this
# machine, for every KVER but the last, then installs the last as a kernel
# package would (Debian's /etc/kernel/postinst.d/dkms hook), and checks for
# every kernel that
#  - DKMS reports both packages installed;
#  - depmod finds both in /lib/modules/KVER/updates/dkms/, built for KVER;
#  - modprobe loads the library before the simulated host;
#  - the simulated host wants the version checksums that the library built
#    by guest_modules@KVER (GUEST_BUILD/KVER/kmod) exports;
#  - the installed library's machine code passes check_objects.py;
#  - the installed modules, booted in the guest of tests/guest, load and
#    pass a part of the guest suite (GUEST_TEST, with KELO as the guest's
#    kelo): the banners, the tick, the controller and the kelo session.
# Everything is removed again at the end. Root only (exit 77, a skip,
# otherwise); a package of that name that this test did not add is left
# alone (also a skip).
set -euo pipefail
guest="$1" guest_test="$2" kelo="$3"
shift 3
kernels=("$@")
work="$PWD"
root="$(cd "$(dirname "$0")/../.." && pwd)"
marker=.kelo-dkms-test

if [ "$(id -u)" -ne 0 ]; then
	echo "skipped: DKMS installs into /lib/modules and /usr/src; run as root"
	exit 77
fi
for pkg in tavo-lib-cx25821 kelo-simhost; do
	if [ -n "$(dkms status -m "$pkg" 2>/dev/null)" ] &&
	   ! ls /usr/src/"$pkg"-*/"$marker" >/dev/null 2>&1; then
		echo "skipped: $pkg is installed with DKMS already, not by this test (scripts/dkms-install --remove removes it)"
		exit 77
	fi
done

cleanup() { "$root/scripts/dkms-install" --remove > /dev/null 2>&1 || true; }
trap cleanup EXIT
cleanup

# The last kernel comes as an update, unless it is the only one.
last="${kernels[-1]}"
first=("${kernels[@]:0:${#kernels[@]}-1}")
[ ${#first[@]} -gt 0 ] || first=("$last")
echo "== scripts/dkms-install --simhost ${first[*]}"
"$root/scripts/dkms-install" --simhost "${first[@]}" > dkms-install.log 2>&1 ||
	{ cat dkms-install.log; echo "FAILED: scripts/dkms-install" >&2; exit 1; }
for d in /usr/src/tavo-lib-cx25821-*/ /usr/src/kelo-simhost-*/; do
	touch "$d$marker"
done
echo "== a kernel package's hook for $last"
/etc/kernel/postinst.d/dkms "$last" > dkms-hook.log 2>&1 ||
	{ cat dkms-hook.log; echo "FAILED: /etc/kernel/postinst.d/dkms $last" >&2; exit 1; }

. "$root/tests/shared/check.sh"

for k in "${kernels[@]}"; do
	for pkg in tavo-lib-cx25821 kelo-simhost; do
		check "$k: dkms status $pkg" "installed" \
			"$(dkms status -m "$pkg" -k "$k" 2>/dev/null | sed -n 's/.*: //p')"
	done
	for m in tavo_lib_cx25821 kelo_simhost; do
		path="$(modinfo -k "$k" -n "$m" 2>/dev/null || true)"
		check "$k: $m found by depmod in updates/dkms" "/lib/modules/$k/updates/dkms/$m.ko" \
			"${path%.xz}"
		magic="$(modinfo -k "$k" -F vermagic "$m" 2>/dev/null || true)"
		check "$k: $m built for $k" "$k" "${magic%% *}"
	done
	check "$k: modprobe loads the library, then the simulated host" \
		"tavo_lib_cx25821 kelo_simhost" \
		"$(modprobe -S "$k" --show-depends kelo_simhost | sed -n 's|^insmod .*/\([a-z0-9_]*\)\.ko.*|\1|p' | tr '\n' ' ' | sed 's/ $//')"
	symvers="$guest/$k/kmod/tavo_lib_cx25821/Module.symvers"
	# The installed modules, in the folder layout of scripts/guest-kbuild.
	kmod="$work/$k/kmod"
	rm -rf "$kmod"
	for m in tavo_lib_cx25821 kelo_simhost; do
		mkdir -p "$kmod/$m"
		src="$(modinfo -k "$k" -n "$m")"
		case "$src" in
		(*.xz) xz -dc "$src" > "$kmod/$m/$m.ko" ;;
		(*) cp "$src" "$kmod/$m/$m.ko" ;;
		esac
	done
	check "$k: the simulated host wants the library's checksums" \
		"$(exported_crcs "$symvers")" "$(wanted_crcs "$kmod/kelo_simhost/kelo_simhost.ko")"
	"$root/tests/guest/check_objects.py" "/boot/config-$k" "$kmod/tavo_lib_cx25821/tavo_lib_cx25821.ko" \
		--expect kelo_work || fail=1
	if "$root/scripts/guest-run" --kernel "$k" --out "$work/$k/run" --kmod "$kmod" \
		--test "$guest_test" --add "$kelo:kelo" --timeout 200 \
		--append "panic_on_warn=1 oops=panic" -- --gtest_color=no \
		--gtest_filter='modules.*:tick_test.kicking*:mcu_test.reads*:kelo_tool_test.*' \
		> "$work/$k/guest.log" 2>&1; then
		echo "ok: $k: the installed modules pass in the guest ($(grep -o '\[  PASSED  \] [0-9]* tests' "$work/$k/guest.log" | grep -o '[0-9]*') tests)"
	else
		tail -n 40 "$work/$k/guest.log" >&2
		echo "FAILED: $k: the installed modules in the guest" >&2
		fail=1
	fi
done
exit $fail
