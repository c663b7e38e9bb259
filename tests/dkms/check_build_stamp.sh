#!/bin/bash
# check_build_stamp.sh KVER: the build line's stamp, in the module built
# for the kernel KVER (in ./kbuild, out of the source tree as
# scripts/guest-kbuild builds it) and in the user-space core (in ./cmake):
#  - SOURCE_DATE_EPOCH sets it, in UTC, the day padded with a space;
#  - a second make with nothing changed rebuilds nothing, with the stamp
#    fixed and without one;
#  - KBUILD_BUILD_TIMESTAMP wins over SOURCE_DATE_EPOCH, and a change of
#    either rebuilds the object;
#  - a stamp that is not a date stops the build, naming it;
#  - CMake takes the same stamp by the same rules.
set -uo pipefail
kver="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$PWD"
. "$root/tests/shared/check.sh"
. "$root/tests/dkms/kbuild_copy.sh"
ln -s "$root/cx25821_lib/tavo_lib_cx25821/Kbuild" "$lib/"

kmake() {	# env assignments...: make's output, and what it rebuilt in $rebuilt
	env "$@" make -C "$kdir" M="$lib" "${args[@]}" -j2 modules > "$work/make.log" 2>&1
	local rc=$?
	rebuilt="$(sed -n 's#^ *\(CXX\|CC\|LD\) *\[M\] *'"$lib"'/\(.*\)#\2#p' "$work/make.log" | sort | tr '\n' ' ' | sed 's/ $//')"
	return $rc
}
# The two strings of the build line, as the module's .rodata holds them.
stamp_of() {
	local s
	s="$(strings -a "$1")"
	printf '%s|%s|' "$(grep -E -x '[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}' <<< "$s")" \
		"$(grep -E -x '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' <<< "$s")"
}
ko="$lib/tavo_lib_cx25821.ko"

# 1704164645: 2024-01-02 03:04:05 UTC, a day of one digit.
kmake SOURCE_DATE_EPOCH=1704164645 || { cat "$work/make.log"; exit 1; }
check "a first make compiles the core and links the module" "yes" \
	"$([[ " $rebuilt " == *" kelo_gpio.o "*" tavo_lib_cx25821.ko "* ]] && echo yes || echo "no: $rebuilt")"
check "SOURCE_DATE_EPOCH: the stamp in UTC, the day padded" "Jan  2 2024|03:04:05|" "$(stamp_of "$ko")"
kmake SOURCE_DATE_EPOCH=1704164645
check "SOURCE_DATE_EPOCH: a second make rebuilds nothing" "" "$rebuilt"

kmake SOURCE_DATE_EPOCH=1704164645 KBUILD_BUILD_TIMESTAMP="2025-11-30 23:59:58"
check "KBUILD_BUILD_TIMESTAMP wins, and its change rebuilds the core" \
	"kelo_gpio.o tavo_lib_cx25821.ko tavo_lib_cx25821.o" "$rebuilt"
check "KBUILD_BUILD_TIMESTAMP: the stamp" "Nov 30 2025|23:59:58|" "$(stamp_of "$ko")"
kmake KBUILD_BUILD_TIMESTAMP="Sun Nov 30 23:59:58 UTC 2025"
check "the same time written as the kernel writes it rebuilds nothing" "" "$rebuilt"
kmake SOURCE_DATE_EPOCH=1704164645 KBUILD_BUILD_TIMESTAMP="Tue Feb 29 12:00:00 CET 2028"
check "KBUILD_BUILD_TIMESTAMP of another zone: the stamp in UTC" "Feb 29 2028|11:00:00|" "$(stamp_of "$ko")"

# Without a stamp: the time of the compile, and no rebuild after it.
before="$(date -u +%s)"
kmake -u SOURCE_DATE_EPOCH -u KBUILD_BUILD_TIMESTAMP
after="$(date -u +%s)"
stamp="$(stamp_of "$ko")"
# In local time, as __DATE__ and __TIME__ would have it.
when="$(date -d "$(tr '|' ' ' <<< "$stamp")" +%s 2>/dev/null || echo 0)"
check "no stamp given: the time of the compile" "yes" \
	"$( [ "$when" -ge $((before - 1)) ] && [ "$when" -le $((after + 1)) ] && echo yes || echo "no: $stamp")"
sleep 1
kmake -u SOURCE_DATE_EPOCH -u KBUILD_BUILD_TIMESTAMP
check "no stamp given: a second make rebuilds nothing" "" "$rebuilt"
check "no stamp given: the stamp stays that of the compile" "$stamp" "$(stamp_of "$ko")"

for bad in "SOURCE_DATE_EPOCH=12x" "KBUILD_BUILD_TIMESTAMP=not a date"; do
	if kmake "$bad"; then
		check "$bad stops the build" "an error" "built"
	else
		check "$bad stops the build, naming it" "1" "$(grep -c "${bad%%=*} \"${bad#*=}\" is not a date" "$work/make.log")"
	fi
done

# A value from outside with a quote or a $ runs nothing: the build stops,
# naming the value, and the command in it never ran (the file it would make
# is not there). The version goes through the library's Kbuild as well.
ran="$work/ran"
for hostile in "SOURCE_DATE_EPOCH=1' ; touch '$ran' ; echo '" \
	"KBUILD_BUILD_TIMESTAMP=2024-01-02' ; touch '$ran' ; echo '" \
	"KBUILD_BUILD_TIMESTAMP=\$(shell touch $ran)2024-01-02" \
	"KBUILD_BUILD_TIMESTAMP=2024-01-02 \$\$(touch $ran)" \
	"KELO_VERSION=1.0.6' ; touch '$ran' ; echo '" \
	"KELO_VERSION=1.0.6\$(shell touch $ran)" \
	"KELO_VERSION=1.0.6\\\"\$\$(touch $ran)\\\""; do
	rm -f "$ran"
	name="${hostile%%=*}"
	if kmake "$hostile"; then
		check "$name with a quote or \$: the build stops" "stopped" "built"
	else
		check "$name with a quote or \$: the build stops, naming $name" "yes" \
			"$(grep -q "$name \".*\" is not a" "$work/make.log" && echo yes || tail -n 3 "$work/make.log")"
	fi
	check "$name with a quote or \$ runs no command: ${hostile#*=}" "not run" "$([ -e "$ran" ] && echo ran || echo "not run")"
done

# User space: the core's object as CMake builds it.
cm="$work/cmake"
rm -rf "$cm"
cmconf() { env "$@" cmake -S "$root" -B "$cm" > "$work/cmake.log" 2>&1; }
core_stamp() {
	cmake --build "$cm" --target kelo_core -j2 > "$work/cmake-build.log" 2>&1 || { cat "$work/cmake-build.log"; return; }
	stamp_of "$(find "$cm" -name 'kelo_gpio.cpp.o' | head -n 1)"
}
if cmconf SOURCE_DATE_EPOCH=1704164645; then
	check "CMake: SOURCE_DATE_EPOCH" "Jan  2 2024|03:04:05|" "$(core_stamp)"
	cmconf SOURCE_DATE_EPOCH=1704164645 KBUILD_BUILD_TIMESTAMP="2025-11-30 23:59:58"
	check "CMake: KBUILD_BUILD_TIMESTAMP wins" "Nov 30 2025|23:59:58|" "$(core_stamp)"
	cmconf -u KBUILD_BUILD_TIMESTAMP SOURCE_DATE_EPOCH=12x
	check "CMake: a stamp that is not a date stops the configure" "1" \
		"$(grep -c 'SOURCE_DATE_EPOCH 12x is not a date' "$work/cmake.log")"
else
	cat "$work/cmake.log"
	echo "FAILED: cmake" >&2
	fail=1
fi
exit $fail
