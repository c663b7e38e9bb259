#!/bin/bash
# cmake --install as a user or a package runs it: into a staging root with
# --prefix /usr. What is installed is what the -dev files promise: the
# prefix of the install in the .pc files, kelo-sim's name, man page and
# completion, a man page for every function of the C API that names it
# and declares it (the page an alias points to, for an alias), kelo_ap.h
# with the ioctl interface only and valid C99, libkelo.hpp needing no C++
# symbol of the library, and the example building with pkg-config alone
# and running on a simulated board.
#   check_install.sh BUILD_DIR WORK_DIR
set -uo pipefail
build=$1 work=$2
. "$(dirname "$0")/../shared/check.sh"

rm -rf "$work"
mkdir -p "$work"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1
check "cmake --install into a staging root" 0 $?
lib=$(find "$root/usr" -name libkelo.so.1 -printf '%h\n' | head -1)
pcdir=$lib/pkgconfig

check "kelo.pc has the install's prefix" "prefix=/usr" "$(grep '^prefix=' "$pcdir/kelo.pc")"
check "kelo-sim.pc has the install's prefix" "prefix=/usr" "$(grep '^prefix=' "$pcdir/kelo-sim.pc")"
check "kelo-sim is installed" yes "$([ -x "$root/usr/bin/kelo-sim" ] && echo yes)"
check "kelo-sim's man page is kelo's" kelo.1 "$(readlink "$root/usr/share/man/man1/kelo-sim.1")"
check "kelo-sim's completion is kelo's" kelo \
	"$(readlink "$root/usr/share/bash-completion/completions/kelo-sim")"

# The lines of section $1 of man page $2, up to the next section.
man_section() { awk -v sh=".SH $1" '/^\.SH /{ p = $0 == sh; next } p' "$2"; }

inc=$root/usr/include/kelo
fns=$(grep -ho 'libkelo_[a-z0-9_]*(' "$inc/libkelo.h" "$inc/libkelo_sim.h" | tr -d '(' | sort -u)
echo "the C API:" $fns
check "the headers declare the C API's functions" yes "$([ -n "$fns" ] && echo yes)"
missing= unnamed= undeclared=
for fn in $fns; do
	page=$root/usr/share/man/man3/$fn.3
	[ -f "$page" ] || { missing="$missing $fn"; continue; }
	# An alias page is ".so man3/PAGE.3": the page it names must tell fn.
	so=$(sed -n '1s/^\.so //p' "$page")
	[ -z "$so" ] || page=$root/usr/share/man/$so
	# NAME is "fn, fn2 \- what they do": the names before the dash.
	man_section NAME "$page" 2>/dev/null | sed 's/\\-.*//' | grep -qw "$fn" || unnamed="$unnamed $fn"
	man_section SYNOPSIS "$page" 2>/dev/null | grep -q "[ *]$fn(" || undeclared="$undeclared $fn"
done
check "every function of the C API has its man page" "" "$missing"
check "each function's page (an alias's target) names it under NAME" "" "$unnamed"
check "each function's page (an alias's target) declares it under SYNOPSIS" "" "$undeclared"
check "the man pages format without warnings" "" \
	"$(cd "$root/usr/share/man" && for p in man3/*.3; do
		MANWIDTH=80 man --warnings -E UTF-8 -l "$p" 2>&1 >/dev/null; done | head -3)"

check "kelo_ap.h carries no name of the host or the kernel" "" \
	"$(grep -ohE 'i2c_xferp|cx25821_[a-z_]*|i2c_adapter|i2c_msg' "$inc/kelo_ap.h" | sort -u | tr '\n' ' ')"
printf '#include <libkelo.h>\n#include <libkelo_sim.h>\nint main(void) { return KELO_GPIO == 0x400C6900u ? 0 : 1; }\n' >"$work/c99.c"
gcc -std=c99 -pedantic-errors -Wall -Wextra -Werror -I"$inc" -c "$work/c99.c" -o "$work/c99.o" 2>"$work/c99.log"
check "the installed headers compile under -std=c99 -pedantic-errors" 0 $?

export PKG_CONFIG_PATH=$pcdir PKG_CONFIG_SYSROOT_DIR=$root
cat >"$work/cxx.cpp" <<'CXX'
#include <libkelo.hpp>
#include <libkelo_sim.h>
int main()
{
	libkelo_sim *sim = libkelo_sim_new(1);
	struct wrap : kelo::transport {
		libkelo_client *c;
		int ioctl(unsigned int, void *) override { return -ENOTTY; }
	} t;
	kelo::client c(t);
	auto r = c.gpio_get(0);
	int status = !r.ok() && r.err().errnum == ENOTTY ? 0 : 1;
	libkelo_sim_free(sim);
	return status;
}
CXX
g++ -std=c++17 -Wall -Werror "$work/cxx.cpp" $(pkg-config --cflags --libs kelo-sim) -o "$work/cxx" 2>"$work/cxx.log"
check "a C++ program builds with pkg-config alone" 0 $?
check "it needs no C++ symbol of libkelo.so.1" "" \
	"$(nm -uC "$work/cxx" 2>/dev/null | grep -E 'kelo::' | head -3)"
LD_LIBRARY_PATH=$lib "$work/cxx"
check "it runs" 0 $?

example=$root/usr/share/doc/libkelo-dev/examples/kelo_example.c
cc "$example" $(pkg-config --cflags --libs kelo-sim) -o "$work/example" 2>"$work/example.log"
check "the installed example builds with pkg-config alone" 0 $?
check "and runs on a simulated board" "libkelo $(LD_LIBRARY_PATH=$lib "$build/tools/kelo" --version | cut -d' ' -f2)
version=1 board_id=7 pin0=1" "$(LD_LIBRARY_PATH=$lib "$work/example" --sim 2>&1)"
[ "$fail" -eq 0 ] && rm -rf "$work"
exit "$fail"
