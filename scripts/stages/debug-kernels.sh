#!/bin/bash
# Debug-kernel stage: the guest tests on kernels with the kernel's own
# checkers. Builds the debug guest kernels of kernels/ (scripts/debug-kernel:
# once per source, compiler and fragment, then from its cache), then, in
# the build folder build-debug-kernels, runs every guest test on each of
# them: module checks (the C++ objects instrumented as the glue is), the
# guest suite (with its fault injection tests where the kernel has fault
# injection), the guest stress and the guest fuzz: on a kernel with KCOV
# the guided one (tests/guest_fuzz/guided.sh), with its coverage of the
# library's and the simulated host's text and kmemleak's scan at the end.
# Any report of KASAN, UBSAN, KCSAN, lockdep, DEBUG_OBJECTS or a sleeping
# function called from atomic context fails the run that saw it.
#
#   KELO_DEBUG_KERNELS   the fragments to build and run (default: all of
#                        them, scripts/debug-kernel --names)
#   KELO_KERNEL_JOBS     the kernel build's parallelism (default: every CPU)
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -eq 0 ] || { echo "usage: $0 (no arguments; --help tells what it does)" >&2; exit 2; }
cd "$(dirname "$0")/../.."

names="${KELO_DEBUG_KERNELS:-$(scripts/debug-kernel --names | tr '\n' ' ')}"
build=build-debug-kernels
start=$(date +%s)

kernels=()
for name in $names; do
	t0=$(date +%s)
	out="$(scripts/debug-kernel "$name")" || { echo "debug-kernels: no $name kernel" >&2; exit 1; }
	read -r release dir <<< "$out"
	kernels+=("$release")
	echo "debug-kernels: $release ready in $(( $(date +%s) - t0 )) s (its build: $(cat "$dir/build-time"))"
done
list="$(IFS=';'; echo "${kernels[*]}")"

cmake -S . -B "$build" -DKELO_GUEST_KERNELS="$list" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelo_guest_test kelo_static kelo_compat32 kelo_guest_stress kelo_guest_fuzz kelo_guided_fuzz >/dev/null
status=0
ctest --test-dir "$build" --output-on-failure -L guest || status=$?

for k in "${kernels[@]}"; do
	run="$build/tests/guest_fuzz/$k/run"
	[ -f "$run/console.log" ] || continue
	sed -n "s/^KELO-FUZZ: executions=\([0-9]*\) exec_per_s=\([0-9.]*\).*/debug-kernels: $k: fuzz executions=\1 (\2 per s)/p" "$run/console.log"
	sed -n "s/^KELO-FUZZ: executions=.* corpus=\([0-9]*\) seeds=\([0-9]*\).*/debug-kernels: $k: fuzz corpus=\1 (of which seeds \2)/p" "$run/console.log"
	sed -n "s/^KELO-FUZZ: kmemleak /debug-kernels: $k: kmemleak /p" "$run/console.log"
	[ -f "$run/kcov.txt" ] && sed -n "s/^kcov: \(host: \)\{0,1\}\(core\|glue\|module\)/debug-kernels: $k: kcov \1\2/p" "$run/kcov.txt"
done
echo "debug-kernels: stage took $(( $(date +%s) - start )) s"
exit $status
