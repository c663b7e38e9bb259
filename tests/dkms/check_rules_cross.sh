#!/bin/bash
# check_rules_cross.sh: the package build as a cross build sees it, without
# a cross toolchain (debian/rules under dpkg-architecture -a i386):
#  - the tools' tests do not run, as dh_auto_test skips them, nocheck or not;
#  - libkelo-dev's C++ library is the one of the host's g++
#    (i686-linux-gnu-g++, a stand-in here that tells its version);
# and the tools-only build of run_needs_only_the_tools takes the compilers
# of the build it runs in (here wrappers that note their use), not the
# first cc in PATH.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$PWD"
. "$root/tests/shared/check.sh"
command -v dpkg-architecture > /dev/null || { echo "skipped: dpkg-architecture (dpkg-dev) missing"; exit 77; }

bin="$work/bin"
rm -rf "$bin"
mkdir -p "$bin"
printf '#!/bin/sh\n[ "$1" = -dumpversion ] && echo 99.1.0\n' > "$bin/i686-linux-gnu-g++"
chmod +x "$bin/i686-linux-gnu-g++"
# rules ASSIGNMENTS...: what debian/rules would run for the steps it overrides, for i386.
rules() {
	(cd "$root" && env -u CXX PATH="$bin:$PATH" "$@" dpkg-architecture -ai386 -f -c make -s -n -f debian/rules \
		override_dh_auto_configure-arch override_dh_auto_build-arch override_dh_auto_test-arch \
		override_dh_gencontrol-arch 2> /dev/null)
}
for options in "parallel=2" "nocheck"; do
	out="$(rules DEB_BUILD_OPTIONS="$options")"
	check "cross ($options): the tests are neither built nor run" "" \
		"$(grep -E 'ctest|_tests|KELO_TESTS=ON' <<< "$out")"
done
check "cross: libkelo-dev depends on the C++ library of the host's g++" \
	"dh_gencontrol -- -Vkelo:libstdcxx-dev='libstdc++-99-dev | libstdc++-dev'" \
	"$(rules | grep dh_gencontrol)"
check "native: the tests are built and run" "yes" \
	"$(cd "$root" && DEB_BUILD_OPTIONS='' make -s -n -f debian/rules override_dh_auto_test-arch | grep -q ctest && echo yes)"

# Compilers that note the folder they run in, then run the machine's.
for c in cc c++; do
	printf '#!/bin/sh\necho "$PWD" >> %s/used-%s\nexec %s "$@"\n' "$work" "$c" "$c" > "$bin/noted-$c"
	chmod +x "$bin/noted-$c"
done
rm -f "$work"/used-*
outer="$work/outer"
rm -rf "$outer"
if cmake -S "$root" -B "$outer" -DKELO_TESTS=ON -DCMAKE_C_COMPILER="$bin/noted-cc" \
	-DCMAKE_CXX_COMPILER="$bin/noted-c++" > "$work/cmake.log" 2>&1; then
	ctest --test-dir "$outer" -R '^run_needs_only_the_tools$' --output-on-failure > "$work/ctest.log" 2>&1
	check "run_needs_only_the_tools passes" 0 $?
	for c in cc c++; do
		check "the tools-only build compiles with the build's $c" "yes" \
			"$(grep -q "^$outer/tests/tools/tools-only" "$work/used-$c" 2> /dev/null && echo yes || echo no)"
	done
else
	tail -n 20 "$work/cmake.log" >&2
	check "cmake with the noting compilers" 0 1
fi
exit $fail
