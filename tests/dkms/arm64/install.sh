#!/bin/sh
# Run in the arm64 guest, as root, on a bookworm arm64 root without the
# network: apt installs the -dkms packages with linux-headers-arm64 from
# the local repository /srv/kelo (the packages built and the mirror's
# packages they need, fetched on the host), as a user of an arm64 machine
# does; DKMS builds both modules with the guest's own g++ for the running
# kernel; then they are loaded and tried. Prints ok:/FAILED: lines.
set -u
fail=0
check() {	# what expected actual
	if [ "$2" = "$3" ]; then
		echo "ok: $1"
	else
		printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
		fail=1
	fi
}
kver="$(uname -r)"
version="$(cat /kelo/version)"
check "the guest runs arm64" "aarch64" "$(uname -m)"

t0=$(date +%s)
apt-get -q update > /kelo/update.log 2>&1 || { cat /kelo/update.log; exit 1; }
apt-get -q install -y tavo-lib-cx25821-dkms kelo-simhost-dkms linux-headers-arm64 > /kelo/install.log 2>&1
rc=$?
t1=$(date +%s)
echo "KELO-ARM64: apt-get install took $((t1 - t0)) s"
check "apt-get install of the -dkms packages and linux-headers-arm64" 0 "$rc"
if [ "$rc" -ne 0 ]; then
	tail -n 40 /kelo/install.log
	for m in /var/lib/dkms/*/*/build/make.log; do
		[ ! -e "$m" ] || { echo "== $m"; tail -n 30 "$m"; }
	done
fi
check "linux-headers-arm64 brought the running kernel's headers" "yes" \
	"$([ -e "/lib/modules/$kver/build/Makefile" ] && echo yes || echo no)"
for m in tavo-lib-cx25821 kelo-simhost; do
	check "dkms built and installed $m for $kver" "$m/$version, $kver, aarch64: installed" \
		"$(dkms status -m "$m" -k "$kver" 2>&1)"
	log="$(ls /var/lib/dkms/$m/$version/$kver/aarch64/log/make.log /var/lib/dkms/$m/$version/build/make.log 2>/dev/null | head -n 1)"
	# The guest's own compiler: g++ of this system, no cross prefix.
	check "$m: built by the guest's g++ (no cross compiler)" "native" \
		"$([ -n "$log" ] && ! grep -q 'aarch64-linux-gnu-g' "$log" && grep -q 'CXX \[M\]' "$log" && echo native || echo "see $log")"
done
echo "KELO-ARM64: g++ $(g++ -dumpfullversion) on $(uname -m)"
for m in tavo_lib_cx25821 kelo_simhost; do
	check "$m: built for $kver" "$kver" "$(modinfo -F vermagic "$m" 2>&1 | cut -d' ' -f1)"
	check "$m: MODULE_VERSION $version" "$version" "$(modinfo -F version "$m" 2>&1)"
done

dmesg -C
check "modprobe kelo_simhost boards=2 (the library first)" 0 "$(modprobe kelo_simhost boards=2 > /kelo/modprobe.log 2>&1; echo $?)"
[ ! -s /kelo/modprobe.log ] || cat /kelo/modprobe.log
check "both modules loaded" "kelo_simhost tavo_lib_cx25821" \
	"$(cut -d' ' -f1 /proc/modules | grep -E '^(kelo_simhost|tavo_lib_cx25821)$' | sort | tr '\n' ' ' | sed 's/ $//')"
check "the library's banner, of version $version" 1 "$(dmesg | grep -c "tavo lib version $version loaded")"
mount -t debugfs debugfs /sys/kernel/debug 2> /dev/null
for b in 0 1; do
	check "board $b bound" 1 "$(cat /sys/kernel/debug/kelo_simhost/board$b/bound 2>&1)"
	check "/dev/kelo$b is a character device" yes "$([ -c /dev/kelo$b ] && echo yes || echo no)"
done
info="$(/usr/local/bin/kelo -d 0 info 2>&1)"
check "kelo -d 0 info answers" 0 $?
echo "$info" | sed 's/^/  kelo info: /'
check "kelo -d 1 gpio set 4=1, then get 4" "4=1" \
	"$(/usr/local/bin/kelo -d 1 gpio set 4=1 > /dev/null 2>&1; /usr/local/bin/kelo -d 1 gpio get 4 2>&1)"
check "kelo -d 0 wdt kick" "wdt_sent=kick" "$(/usr/local/bin/kelo -d 0 wdt kick 2>&1)"
check "modprobe -r kelo_simhost tavo_lib_cx25821" 0 "$(modprobe -r kelo_simhost tavo_lib_cx25821 2>&1; echo $?)"
check "no kernel warning, oops or BUG" "" "$(dmesg | grep -E '(BUG|WARNING|Oops): |cut here' | head -n 3)"
exit $fail
