#!/bin/bash
# tests/guest_stress/run.sh OUT KMOD PROGRAM: boots the guest of
# tests/guest (the kernel KELO_KVER, a release or a role, else
# scripts/guest-kernel's pick) with the modules in KMOD and runs the guest
# stress PROGRAM for KELO_GUEST_STRESS_SECONDS (default 30) on four guest
# CPUs (two on a smaller host), booted so that a warning or an oops panics
# it (and so fails the run); the guest is killed if it has not powered off
# 240 s after the stress should have ended. OUT is the work folder.
#
# Environment: KELO_KVER, KELO_GUEST_STRESS_SECONDS.
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -eq 3 ] || { echo "usage: $0 OUT KMOD PROGRAM (--help tells more)" >&2; exit 2; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$1" kmod="$2" program="$3"
seconds="${KELO_GUEST_STRESS_SECONDS:-30}"
timeout=$(( ${seconds%.*} + 240 ))
# Four guest CPUs where the host has them: a guest CPU whose thread waits
# for a host core falls behind the guest clock, and the stress allows the
# tick only so much lateness (tick_slack_us).
smp=4
[ "$(nproc)" -ge 4 ] || smp=2
exec "$root/scripts/guest-run" --out "$out" --kmod "$kmod" --test "$program" \
	--smp "$smp" --timeout "$timeout" --append "panic_on_warn=1 oops=panic" -- --seconds="$seconds" --gtest_color=no
