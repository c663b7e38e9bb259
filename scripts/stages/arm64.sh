#!/bin/bash
# arm64 stage: the modules built for Debian's arm64 kernels with Debian's
# cross compiler and checked (guest_modules@K, kernel_layouts), and the
# guest suite, stress and fuzz in qemu-system-aarch64 guests booting those
# kernels, through a CMake build of the guest programs for arm64
# (build-arm64, scripts/lib/aarch64-linux-gnu.cmake).
#
#   KELO_ARM64_GUESTS  all: guest suite, stress and fuzz on every arm64
#                      kernel; one: on the newest only, the module checks
#                      on every one. Default: all on 4 CPUs or more, one
#                      below (keeps a 2-CPU CI run inside its time)
#   KELO_KERNEL_CACHE  where the fetched kernels and cross compilers are
#                      (default /var/cache/kelo-kernels)
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -eq 0 ] || { echo "usage: $0 (no arguments; --help tells what it does)" >&2; exit 2; }
cd "$(dirname "$0")/../.."
. scripts/lib/kernel-cache.sh
. scripts/lib/arm64.sh

build=build-arm64
jobs="$(nproc)"
scripts/guest-kernel --fetch arm64
mapfile -t kernels < <(scripts/guest-kernel --list arm64)
[ "${#kernels[@]}" -gt 0 ] || { echo "arm64: no arm64 kernel fetched" >&2; exit 1; }
list="$(IFS=';'; echo "${kernels[*]}")"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/lib/aarch64-linux-gnu.cmake" \
	-DKELO_ARM64_ROOT="$(arm64_root)" -DKELO_TESTS=ON -DKELO_GUEST_KERNELS="$list" >/dev/null
cmake --build "$build" -j"$jobs" --target kelo_guest_test kelo_guest_stress kelo_guest_fuzz kelo_static kelo_guest_bench kelo_compat32_armhf

# The user-space tests of this build are arm64 programs this machine does
# not run; the guest tests are the stage.
select=(-L guest)
guests="${KELO_ARM64_GUESTS:-$([ "$jobs" -ge 4 ] && echo all || echo one)}"
if [ "$guests" = one ] && [ "${#kernels[@]}" -gt 1 ]; then
	others="$(printf '%s\n' "${kernels[@]:0:${#kernels[@]}-1}" | sed 's/[.+]/\\&/g' | paste -sd'|')"
	select+=(-E "^guest_(suite|stress|fuzz)@($others)\$")
	echo "arm64: guest suite, stress and fuzz on ${kernels[-1]}; module checks on ${kernels[*]}"
fi
ctest --test-dir "$build" --output-on-failure -j"$jobs" "${select[@]}"
