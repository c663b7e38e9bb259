#!/bin/bash
# check_packages.sh GUEST_BUILD GUEST_TEST KELO KVER...: builds the Debian
# packages from a clean copy of this tree (dpkg-buildpackage -us -uc -b),
# checks them with lintian, installs them with apt on this machine, and
# checks for every kernel KVER that
#  - DKMS reports both modules installed, at the changelog's version;
#  - depmod finds both in /lib/modules/KVER/updates/dkms/, built for KVER;
#  - modprobe loads the library before the simulated host;
#  - the simulated host wants the version checksums that the library built
#    by guest_modules@KVER (GUEST_BUILD/KVER/kmod) exports;
#  - the installed library's machine code passes check_objects.py;
#  - the installed modules, booted in the guest of tests/guest, load and
#    pass a part of the guest suite (GUEST_TEST, with KELO as the guest's
#    kelo): the banners, the tick, the controller and the kelo session.
# The last KVER gets its modules as a kernel update would: they are
# removed from it after the install and Debian's kernel hook builds them
# again (AUTOINSTALL). The installed tools, client library and completion
# are tried too, with the autopkgtests that need no kernel build. Then
# the packages are purged, and nothing of them may be left in dkms status,
# under /usr/src or in /lib/modules/*/updates.
#
# Only with KELO_MACHINE_TESTS=1, and as root (exit 77, a skip, otherwise);
# packages of these names installed before the test, or DKMS modules of
# these names, are left alone (a skip), unless a stamp says that a run of
# this test installed them and was stopped before it purged them: then they
# are purged first.
set -euo pipefail
guest="$1" guest_test="$2" kelo="$3"
shift 3
kernels=("$@")
work="$PWD"
root="$(cd "$(dirname "$0")/../.." && pwd)"
packages=(tavo-lib-cx25821-dkms kelo-simhost-dkms kelo-tools libkelo1 libkelo-dev)
dkms_names=(tavo-lib-cx25821 kelo-simhost)
modules=(tavo_lib_cx25821 kelo_simhost)

if [ "${KELO_MACHINE_TESTS:-}" != 1 ]; then
	echo "skipped: installs and purges packages on this machine; KELO_MACHINE_TESTS=1 runs it"
	exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
	echo "skipped: the packages install into /usr, /usr/src and /lib/modules; run as root"
	exit 77
fi
# Written before the install, removed after the purge: a run killed in
# between (a timeout, a machine stopped) leaves it behind. Runs on one
# machine take turns on a lock beside it, so a stamp found while holding
# the lock is one whose run has ended.
stamp="${KELO_PACKAGES_STAMP:-/var/lib/kelo-tests/debian_packages.installed}"
# apt waits for the package database where another apt holds it.
apt_get() { apt-get -o DPkg::Lock::Timeout=600 "$@"; }
# The packages dpkg still knows (apt cannot name a local package once it
# is purged), purged; the stamp goes with them.
purge() {
	local p left=()
	for p in "${packages[@]}"; do
		dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -qv 'not-installed$' && left+=("$p")
	done
	{ [ ${#left[@]} -eq 0 ] || apt_get purge -y "${left[@]}" > "$work/purge.log" 2>&1; } && rm -f "$stamp"
}
mkdir -p "$(dirname "$stamp")"
exec 8> "$stamp.lock"
flock -w 3600 8 || { echo "FAILED: another run of this test held $stamp.lock for an hour" >&2; exit 1; }
if [ -e "$stamp" ]; then
	echo "an earlier run of this test stopped before its purge ($stamp): purging what it left"
	purge || {
		tail -n 40 "$work/purge.log" >&2
		echo "FAILED: purging the packages of the earlier run" >&2
		exit 1
	}
fi
for p in "${packages[@]}"; do
	if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
		echo "skipped: $p is installed already, not by this test (apt purge $p removes it)"
		exit 77
	fi
done
for m in "${dkms_names[@]}"; do
	if [ -n "$(dkms status -m "$m" 2>/dev/null)" ]; then
		echo "skipped: $m is in DKMS already, not by this test (dkms remove $m/VERSION --all removes it)"
		exit 77
	fi
done

. "$root/tests/shared/check.sh"
. "$root/scripts/lib/kmod.sh"
phase() { echo "== $* (at ${SECONDS} s)"; }

# The files under /lib/modules/*/updates (DKMS may keep an emptied folder).
updates() { find /lib/modules -mindepth 3 -path '/lib/modules/*/updates/*' ! -type d | sort; }
updates_before="$(updates)"

installed=0
cleanup() { [ $installed -eq 0 ] || purge || true; }
trap cleanup EXIT
# ctest's timeout and an interrupt end the script through its EXIT trap.
trap 'exit 143' TERM
trap 'exit 130' INT

# A clean copy: the tree's files without anything built in it.
src="$work/src"
rm -rf "$src" "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
mkdir -p "$src"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
	while IFS= read -r -d '' f; do [ ! -e "$f" ] || printf '%s\0' "$f"; done |
	xargs -0 cp -P --parents -t "$src")
version="$(cd "$src" && dpkg-parsechangelog -S Version)"
# The source package's tree, as it is before a build.
rm -rf "$work/source"
mkdir -p "$work/source"
cp -a "$src" "$work/source/tavo-lib-cx25821-$version"
phase "dpkg-buildpackage -us -uc -b ($version)"
# The suite runs the tools' tests itself; the package build skips them.
jobs="$(nproc)"
[ "$jobs" -le 6 ] || jobs=6
if ! (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -us -uc -b) \
	> build.log 2>&1; then
	tail -n 40 build.log >&2
	echo "FAILED: dpkg-buildpackage" >&2
	exit 1
fi
debs=()
for p in "${packages[@]}"; do
	deb="$(ls "$work/${p}_${version}_"*.deb 2>/dev/null || true)"
	check "package $p built" "$work/${p}_${version}_$( [ "${p%-dkms}" != "$p" ] && echo all || dpkg --print-architecture).deb" "$deb"
	[ -z "$deb" ] || debs+=("$deb")
done
[ $fail -eq 0 ] || exit 1

phase "lintian"
# The binary packages, and the source package of the same tree.
if ! (cd "$work/source" && dpkg-source -b "tavo-lib-cx25821-$version") > source.log 2>&1; then
	cat source.log >&2
	echo "FAILED: dpkg-source -b" >&2
	fail=1
fi
if lintian --fail-on error,warning "$work"/*.changes "$work"/source/*.dsc > lintian.log 2>&1; then
	echo "ok: lintian reports no error and no warning"
else
	cat lintian.log >&2
	echo "FAILED: lintian" >&2
	fail=1
fi
rm -rf "$work/source"

phase "apt-get install ${packages[*]}"
echo "$version" > "$stamp"
installed=1
if ! DEBIAN_FRONTEND=noninteractive apt_get install -y --no-install-recommends "${debs[@]}" \
	> install.log 2>&1; then
	tail -n 40 install.log >&2
	echo "FAILED: apt-get install" >&2
	exit 1
fi

# The last kernel: its modules come again from the kernel hook, as when a
# kernel is installed or updated after the packages.
last="${kernels[-1]}"
for m in kelo-simhost tavo-lib-cx25821; do
	dkms remove -m "$m" -v "$version" -k "$last" > /dev/null 2>&1 || true
done
phase "a kernel package's hook for $last"
/etc/kernel/postinst.d/dkms "$last" > dkms-hook.log 2>&1 ||
	{ cat dkms-hook.log; echo "FAILED: /etc/kernel/postinst.d/dkms $last" >&2; exit 1; }

for k in "${kernels[@]}"; do
	phase "$k"
	for m in "${dkms_names[@]}"; do
		check "$k: dkms status $m $version" "$m/$version, $k, $(uname -m): installed" \
			"$(dkms status -m "$m" -k "$k" 2>/dev/null)"
	done
	for m in "${modules[@]}"; do
		path="$(modinfo -k "$k" -n "$m" 2>/dev/null || true)"
		check "$k: $m found by depmod in updates/dkms" "/lib/modules/$k/updates/dkms/$m.ko" \
			"${path%.xz}"
		magic="$(modinfo -k "$k" -F vermagic "$m" 2>/dev/null || true)"
		check "$k: $m built for $k" "$k" "${magic%% *}"
	done
	check "$k: modprobe loads the library (after the watchdog core, if a module), then the simulated host" \
		"$(grep -qx 'CONFIG_WATCHDOG_CORE=m' "/boot/config-$k" && echo 'watchdog ')tavo_lib_cx25821 kelo_simhost" \
		"$(modprobe -S "$k" --show-depends kelo_simhost | sed -n 's|^insmod .*/\([a-z0-9_]*\)\.ko.*|\1|p' | tr '\n' ' ' | sed 's/ $//')"
	symvers="$guest/$k/kmod/tavo_lib_cx25821/Module.symvers"
	# The installed modules, in the folder layout of scripts/guest-kbuild.
	kmod="$work/$k/kmod"
	rm -rf "$kmod"
	for m in "${modules[@]}"; do
		mkdir -p "$kmod/$m"
		kmod_unpack "$(modinfo -k "$k" -n "$m")" "$kmod/$m/$m.ko"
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
		echo "ok: $k: the packaged modules pass in the guest ($(grep -o '\[  PASSED  \] [0-9]* tests' "$work/$k/guest.log" | grep -o '[0-9]*') tests)"
	else
		tail -n 40 "$work/$k/guest.log" >&2
		echo "FAILED: $k: the packaged modules in the guest" >&2
		fail=1
	fi
done

phase "the tools and the client library as installed"
check "kelo-sim runs the library of version $version" \
	"[kernel] <6>kelo-z7 r10 tavo lib version $version loaded" \
	"$(/usr/bin/kelo-sim --run 'pins' 2>&1 | grep -F 'tavo lib version' || true)"
check "kelo --version" "kelo $version" "$(/usr/bin/kelo --version 2>&1)"
check "kelo pins needs no board" "0" "$(/usr/bin/kelo pins > /dev/null 2>&1; echo $?)"
check "pkg-config finds libkelo at $version" "$version" "$(pkg-config --modversion kelo 2>&1)"
# The autopkgtests that need no kernel build, on the installed packages.
for t in tools-tour link-c link-cxx; do
	if (cd "$root" && AUTOPKGTEST_TMP="$(mktemp -d "$work/$t.XXXX")" "debian/tests/$t") > "$work/$t.log" 2>&1; then
		echo "ok: autopkgtest $t on this machine"
	else
		cat "$work/$t.log" >&2
		echo "FAILED: autopkgtest $t" >&2
		fail=1
	fi
done
for m in "${modules[@]}"; do
	check "$m carries MODULE_VERSION $version" "$version" "$(modinfo -k "$last" -F version "$m" 2>&1)"
done
check "the group of the udev rule made" "kelo" "$(getent group kelo | cut -d: -f1)"
check "bash completes kelo's commands from the installed completion" "reg114" \
	"$(bash -c '. /usr/share/bash-completion/completions/kelo; COMP_LINE="kelo re" COMP_POINT=7; _kelo; echo "${COMPREPLY[*]}"')"

phase "apt-get purge ${packages[*]}"
if purge; then
	installed=0
else
	tail -n 40 "$work/purge.log" >&2
	echo "FAILED: apt-get purge" >&2
	exit 1
fi
for m in "${dkms_names[@]}"; do
	check "purged: dkms status $m" "" "$(dkms status -m "$m" 2>/dev/null)"
	check "purged: /usr/src/$m-*" "" "$(ls -d /usr/src/"$m"-* 2>/dev/null || true)"
done
check "purged: /lib/modules/*/updates as before" "$updates_before" "$(updates)"
for p in "${packages[@]}"; do
	check "purged: $p" "" "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -v not-installed || true)"
done
echo "== done (at ${SECONDS} s)"
exit $fail
