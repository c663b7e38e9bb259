#!/bin/bash
# check_modules.sh OUT: builds the two modules in OUT (scripts/guest-kbuild,
# for the kernel KELO_KVER or the default guest kernel) and checks them:
#  - the kernel's make warned of nothing (objtool, modpost);
#  - the machine code of both holds what the kernel's configuration
#    demands (check_objects.py: endbr64, call padding, retpolines);
#  - what the library module declares: description, licence, no
#    parameters, no version tag, no dependency;
#  - __ksymtab holds exactly the three entry points, and Module.symvers
#    gives each a version checksum, the one the host module was linked with;
#  - no allocator among its undefined symbols, no global constructors.
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
eval "$("$root/scripts/guest-kernel")"
echo "kernel: $KVER"
"$root/scripts/guest-kbuild" "$out"

lib="$out/tavo_lib_cx25821/tavo_lib_cx25821.ko"
host="$out/kelo_simhost/kelo_simhost.ko"
symvers="$out/tavo_lib_cx25821/Module.symvers"
. "$root/tests/shared/check.sh"

check "the kernel's make warned of nothing" "" \
	"$(grep -E 'warning|WARNING|error' "$out/kbuild.log" | tr '\n' ' ' | sed 's/ $//')"
"$here/check_objects.py" "/boot/config-$KVER" "$lib" \
	--expect kelo_work --expect init_module --expect cleanup_module || fail=1
"$here/check_objects.py" "/boot/config-$KVER" "$host" \
	--expect simhost_i2c_xfer --expect simhost_set_gpio --expect simhost_ioctl || fail=1

check "description" "TAVO kelo-z7-r10 gpio driver module" "$(modinfo -F description "$lib")"
check "licence" "GPL" "$(modinfo -F license "$lib")"
check "no module parameters" "" "$(modinfo -F parm "$lib")"
check "no version tag" "" "$(modinfo -F version "$lib")"
check "depends on no module" "" "$(modinfo -F depends "$lib")"

check "__ksymtab holds the three entry points" "$entry_points" \
	"$(nm "$lib" | sed -n 's/^[0-9a-f]* [a-zA-Z] __ksymtab_//p' | sort | tr '\n' ' ' | sed 's/ $//')"
check "Module.symvers: the three, each with a checksum" "$entry_points" \
	"$(awk '$1 ~ /^0x[0-9a-f]+$/ && length($1) == 10 && $1 != "0x00000000" && $4 == "EXPORT_SYMBOL" { print $2 }' "$symvers" | sort | tr '\n' ' ' | sed 's/ $//')"
check "the host links against the library's checksums" \
	"$(awk '{ print $1, $2 }' "$symvers" | sort)" "$(wanted_crcs "$host")"

allocators='kmalloc|kzalloc|kcalloc|krealloc|kfree|kmem_cache|vmalloc|vzalloc|vfree|kvmalloc|kvfree|__get_free_pages|alloc_pages|free_pages|devm_|kstrdup|kmemdup'
check "no allocator among the undefined symbols" "" \
	"$(nm -u "$lib" | awk '{ print $2 }' | grep -E "$allocators" | tr '\n' ' ' | sed 's/ $//')"
check "no global constructors" "" \
	"$(readelf -SW "$lib" | grep -oE '\.(init_array|ctors|preinit_array)' | sort -u | tr '\n' ' ' | sed 's/ $//')"
size "$lib" "$host" | sed "s|$out/||"
exit $fail
