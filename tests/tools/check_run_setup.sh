#!/bin/bash
# scripts/run on a machine that has only what it installs: its package list
# holds no kernel, QEMU or test library, and kelo builds and runs the
# simulator with GoogleTest out of reach.
#   check_run_setup.sh SOURCE_DIR BUILD_DIR [CMAKE_ARGS...]
# CMAKE_ARGS: the enclosing build's compilers.
set -uo pipefail
src=$1 out=$2
shift 2
. "$src/tests/shared/check.sh"

tools=$("$src/scripts/setup" --tools --list)
check "the tools' list names the compiler, CMake and libedit" "g++ cmake libedit-dev" \
	"$(grep -xE 'g\+\+|cmake|libedit-dev' <<<"$tools" | tr '\n' ' ' | sed 's/ $//')"
check "the tools' list names no kernel, QEMU, DKMS or test library" "" \
	"$(grep -E '^(linux-|qemu-|dkms|lib(gtest|gmock|benchmark)|googletest|clang)' <<<"$tools" | tr '\n' ' ')"
check "the whole suite's list still has QEMU" "qemu-system-x86" \
	"$("$src/scripts/setup" --list | grep -x qemu-system-x86)"

rm -rf "$out"
cmake -S "$src" -B "$out" "$@" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$out.log" 2>&1
check "configures without GoogleTest" 0 $?
check "the tests are left out without GoogleTest" "KELO_TESTS:BOOL=OFF" \
	"$(grep '^KELO_TESTS:' "$out/CMakeCache.txt")"
cmake --build "$out" --target kelo -j"$(nproc)" >>"$out.log" 2>&1
check "kelo builds" 0 $?
"$out/tools/kelo" sim --quiet --run 'wdt kick' >>"$out.log" 2>&1
check "the simulator runs" 0 $?
[ "$fail" -eq 0 ] || echo "build log: $out.log" >&2
exit "$fail"
