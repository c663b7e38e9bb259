#!/bin/bash
# run.sh OUT KMOD KELO: systemd 252 as PID 1 of a QEMU guest booting a bookworm
# root (make-root.sh) with the modules of KMOD and the static kelo tool KELO, RuntimeWatchdogSec=10s on
# board 0's watchdog device; check.sh, run by systemd once it is up, says
# how the board fared. Exits 77 (a skip) where the root cannot be made.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
kmod="$2"
kelo="$3"
mkdir -p "$out"
start=$SECONDS
rc=0
"$here/make-root.sh" "$out/root" || rc=$?
[ $rc -eq 0 ] || exit $rc
r="$out/root"
sys="$r/etc/systemd/system"
install -m 0644 "$here/kelo-check.service" "$sys/kelo-check.service"
mkdir -p "$sys/multi-user.target.wants"
ln -sf ../kelo-check.service "$sys/multi-user.target.wants/kelo-check.service"
# No login prompt on the console the checks write to.
ln -sf /dev/null "$sys/getty.target"
echo "guest-systemd: root ready in $((SECONDS - start)) s"
"$here/../../scripts/guest-run" --out "$out" --kmod "$kmod" --root "$r" --init "$here/init.sh" \
	--test "$here/check.sh" --add "$kelo:kelo" --mem 1G --smp 2 --timeout 300 \
	--append "panic_on_warn=1 oops=panic systemd.show_status=0"
