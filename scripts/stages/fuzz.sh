#!/bin/bash
# Fuzzing stage: builds the libFuzzer target with clang under ASan+UBSan,
# runs it for a bounded time from the seed corpus (plus whatever earlier runs
# in this build dir found), then replays the corpus through a coverage build
# of the core and prints executions and coverage.
#
#   KELO_FUZZ_SECONDS  wall-clock budget of the fuzzing run (default 60)
#   KELO_FUZZ_JOBS     parallel fuzzing processes (default: half the CPUs, 1 to 8)
#   KELO_FUZZ_TRACE    set: an input replayed through kelo_fuzz_replay prints
#                      its steps (read by the fuzz target, not this script)
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -eq 0 ] || { echo "usage: $0 (no arguments; --help tells what it does)" >&2; exit 2; }
cd "$(dirname "$0")/../.."

seconds="${KELO_FUZZ_SECONDS:-60}"
cpus="$(nproc)"
jobs="${KELO_FUZZ_JOBS:-$(( cpus / 2 < 1 ? 1 : (cpus / 2 > 8 ? 8 : cpus / 2) ))}"
build=build-fuzz
cov_build=build-fuzz-cov
corpus="$build/corpus"
artifacts="$build/artifacts"

CC=clang CXX=clang++ cmake -S . -B "$build" -DKELO_FUZZ=ON -DKELO_SANITIZE=address >/dev/null
cmake --build "$build" -j"$cpus" --target kelo_fuzz >/dev/null

mkdir -p "$corpus" "$artifacts"
cp -n fuzz/corpus/* "$corpus"/
log="$build/fuzz.log"
status=0
"$build/fuzz/kelo_fuzz" "$corpus" -fork="$jobs" -max_total_time="$seconds" \
	-artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
# Last progress line of fork mode: "#EXECS: cov: C ft: F corp: N exec/s R oom/timeout/crash: a/b/c time: Ts ..."
last="$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)"
echo "$last" | sed -E 's|^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+) corp: ([0-9]+) exec/s ([0-9]+) oom/timeout/crash: ([0-9/]+) time: ([0-9]+)s.*|fuzz: executions=\1 edges=\2 features=\3 corpus=\4 exec_per_s=\5 oom/timeout/crash=\6 seconds=\7|'
echo "fuzz: processes=$jobs budget=${seconds}s"
if [ "$status" -ne 0 ] || ls "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* >/dev/null 2>&1; then
	grep -E 'kelo_fuzz:|ERROR|runtime error|SUMMARY' "$log" | head -20 || true
	echo "fuzz: FAILED (status $status); inputs in $artifacts, log in $log" >&2
	echo "fuzz: replay one with KELO_FUZZ_TRACE=1 $build/fuzz/kelo_fuzz <input>" >&2
	exit 1
fi

# Coverage of the core by the corpus reached.
CC=clang CXX=clang++ cmake -S . -B "$cov_build" -DKELO_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$cov_build" -j"$cpus" --target kelo_fuzz_replay >/dev/null
rm -f "$cov_build"/replay-*.profraw
LLVM_PROFILE_FILE="$cov_build/replay-%p.profraw" "$cov_build/fuzz/kelo_fuzz_replay" "$corpus"
llvm-profdata merge -sparse "$cov_build"/replay-*.profraw -o "$cov_build/replay.profdata"
llvm-cov report "$cov_build/fuzz/kelo_fuzz_replay" -instr-profile="$cov_build/replay.profdata" \
	cx25821_lib/tavo_lib_cx25821/kelo_gpio.cpp
