#!/bin/bash
# The C functions libkelo.so.1 exports against debian/libkelo1.symbols,
# both ways: a function exported and not listed is one dh_makeshlibs
# would refuse, or a program would get no dependency on the version that
# brought it; one listed and no longer exported is a removal, which takes
# a new SONAME (debian/README.source). Names with their version node, as
# "libkelo_open@LIBKELO_1".
#   check_symbols.sh NM LIBKELO_SO SYMBOLS_FILE
set -uo pipefail
nm=$1 so=$2 symbols=$3
. "$(dirname "$0")/../shared/check.sh"

exported=$("$nm" -D --defined-only "$so" | awk '{ print $3 }' | grep '^libkelo_' | sed 's/@@*/@/' | sort)
listed=$(sed -n 's/^ \(([^)]*)\)\?\(libkelo_[a-z0-9_]*@[A-Za-z0-9_.]*\) .*/\2/p' "$symbols" | sort)
echo "exported:" $exported
check "$so exports C functions" yes "$([ -n "$exported" ] && echo yes)"
check "$symbols lists C functions" yes "$([ -n "$listed" ] && echo yes)"
check "every exported C function is in $symbols" "" \
	"$(comm -23 <(echo "$exported") <(echo "$listed") | tr '\n' ' ')"
check "every C function of $symbols is exported" "" \
	"$(comm -13 <(echo "$exported") <(echo "$listed") | tr '\n' ' ')"
exit "$fail"
