#!/bin/bash
# run.sh OUT KMOD PROGRAM GUIDED: boots the guest of tests/guest (the kernel
# KELO_KVER, else scripts/guest-kernel's pick) with the modules in KMOD,
# runs the guest fuzz PROGRAM for KELO_GUEST_FUZZ_SECONDS (default 60 on a
# debug kernel, 20 on Debian's) with KELO_GUEST_FUZZ_PROCS processes
# (default 4), booted so that a warning or an oops panics it, and prints
# the executions and, where the kernel has KCOV, the coverage of the
# library module's code that the commands reached. KELO_GUEST_FUZZ_SEED
# repeats a run's random choices (each run prints its seed). On a kernel
# with KCOV the guided fuzz GUIDED runs in its place (guided.sh), in the
# same time, unless KELO_GUEST_FUZZ_MODE=random.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -ge 3 ] || { echo "usage: $0 OUT KMOD PROGRAM (--help tells more)" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$1" kmod="$2" program="$3" guided="${4:-}"
eval "$("$root/scripts/guest-kernel")"
if [ -n "$guided" ] && grep -qx 'CONFIG_KCOV=y' "$KCONFIG" && [ "${KELO_GUEST_FUZZ_MODE:-guided}" != random ]; then
	exec "$here/guided.sh" "$out" "$kmod" "$guided"
fi
default=20
grep -qx 'CONFIG_KCOV=y' "$KCONFIG" && default=60
grep -qx 'CONFIG_KCSAN=y' "$KCONFIG" && default=60
seconds="${KELO_GUEST_FUZZ_SECONDS:-$default}"
procs="${KELO_GUEST_FUZZ_PROCS:-4}"
seed="${KELO_GUEST_FUZZ_SEED:-$(date +%s)}"
timeout=$(( ${seconds%.*} + 300 ))
smp=4
[ "$(nproc)" -ge 4 ] || smp=2
echo "guest_fuzz: $KVER, $seconds s, $procs processes, seed $seed (KELO_GUEST_FUZZ_SEED=$seed makes the same random choices again)"
status=0
"$root/scripts/guest-run" --out "$out" --kmod "$kmod" --test "$program" \
	--smp "$smp" --timeout "$timeout" --append "panic_on_warn=1 oops=panic" -- \
	--seconds="$seconds" --procs="$procs" --seed="$seed" --gtest_color=no || status=$?
grep -E '^(KELO-FUZZ: |guest_fuzz: )' "$out/console.log" || true
if grep -q '^KELO-FUZZ-KCOV' "$out/console.log"; then
	"$here/kcov_report.py" "$kmod/tavo_lib_cx25821/tavo_lib_cx25821.ko" \
		"$kmod/tavo_lib_cx25821/kelo_gpio.o" < "$out/console.log" | tee "$out/kcov.txt"
fi
exit $status
