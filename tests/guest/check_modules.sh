#!/bin/bash
# check_modules.sh OUT: builds the two modules in OUT (scripts/guest-kbuild,
# for the kernel KELO_KVER or the default guest kernel) and checks them:
#  - the kernel's make warned of nothing (objtool, modpost);
#  - the machine code of both holds what the kernel's configuration
#    demands (check_objects.py: on x86-64 endbr64, call padding,
#    retpolines; on arm64 no FP/SIMD, PAC, BTI, patchable entries, the
#    task's stack canary, relocations the module loader applies);
#  - what the library module declares: description, licence, the
#    watchdog devices' two parameters, the changelog's version (both
#    modules), no dependency but the watchdog core where the kernel has
#    it as a module;
#  - __ksymtab holds exactly the three entry points, and Module.symvers
#    gives each a version checksum, the one the host module was linked with;
#  - no allocator among the undefined symbols of its objects but the
#    faces' glue (which allocates each bound board's registrations), no
#    global constructors.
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
"$here/check_objects.py" "$KCONFIG" "$lib" \
	--expect kelo_work --expect init_module --expect cleanup_module \
	--cxx "$out/tavo_lib_cx25821/kelo_gpio.o" --cxx "$out/tavo_lib_cx25821/kelo_klayout_check.o" || fail=1
"$here/check_objects.py" "$KCONFIG" "$host" \
	--expect simhost_i2c_xfer --expect simhost_set_gpio --expect simhost_ioctl \
	--cxx "$out/kelo_simhost/simhost_model.o" --cxx "$out/kelo_simhost/board_model.o" || fail=1

# The C and C++ objects of each module were compiled with the same
# code-generation and hardening flags: those of kbuild's C command line,
# less what the C++ compiler refuses as C-only, are all in the C++ one.
# -f/-m options and -W options that are errors stand for the
# code generation; warnings and defines may differ.
codegen() {	# .cmd file: its compile line's -f, -m and -Werror options, one a line
	sed -n '1s/^savedcmd_[^ ]* := //p; 1s/^cmd_[^ ]* := //p' "$1" | sed 's/;.*//' | tr ' ' '\n' |
		grep -E '^-(f|m|Werror$)' | sort -u
}
for m in "tavo_lib_cx25821 kelo_glue kelo_gpio kelo_klayout_check" "kelo_simhost simhost_main simhost_model board_model"; do
	set -- $m
	dir="$out/$1" c="$2"
	shift 2
	for o in "$@"; do
		check "$(basename "$dir"): C++ $o.o has the code generation of C $c.o" "" \
			"$(comm -23 <(codegen "$dir/.$c.o.cmd") <(codegen "$dir/.$o.o.cmd") | xargs)"
	done
done

check "description" "TAVO kelo-z7-r10 gpio driver module" "$(modinfo -F description "$lib")"
check "licence" "GPL" "$(modinfo -F license "$lib")"
check "module parameters: the watchdog devices' timeout and nowayout" "nowayout timeout" \
	"$(modinfo -F parm "$lib" | cut -d: -f1 | sort | tr '\n' ' ' | sed 's/ $//')"
version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version | sed 's/^[0-9]*://')"
check "version tags: the changelog's $version" "$version $version" \
	"$(modinfo -F version "$lib") $(modinfo -F version "$host")"
check "depends on the watchdog core alone, where it is a module" \
	"$(grep -qx 'CONFIG_WATCHDOG_CORE=m' "$KCONFIG" && echo watchdog)" "$(modinfo -F depends "$lib")"

check "__ksymtab holds the three entry points" "$entry_points" \
	"$(nm "$lib" | sed -n 's/^[0-9a-f]* [a-zA-Z] __ksymtab_//p' | sort | tr '\n' ' ' | sed 's/ $//')"
check "Module.symvers: the three, each with a checksum" "$entry_points" \
	"$(awk '$1 ~ /^0x[0-9a-f]+$/ && length($1) == 10 && $1 != "0x00000000" && $4 == "EXPORT_SYMBOL" { print $2 }' "$symvers" | sort | tr '\n' ' ' | sed 's/ $//')"
check "the host links against the library's checksums" \
	"$(awk '{ print $1, $2 }' "$symvers" | sort)" "$(wanted_crcs "$host")"

allocators='kmalloc|kzalloc|kcalloc|krealloc|kfree|kmem_cache|vmalloc|vzalloc|vfree|kvmalloc|kvfree|__get_free_pages|alloc_pages|free_pages|devm_|kstrdup|kmemdup'
for obj in "$out"/tavo_lib_cx25821/*.o; do
	case "$(basename "$obj")" in
	kelo_faces_glue.o | *.mod.o | tavo_lib_cx25821.o) continue ;;
	esac
	check "no allocator among the undefined symbols of $(basename "$obj")" "" \
		"$(nm -u "$obj" | awk '{ print $2 }' | grep -E "$allocators" | tr '\n' ' ' | sed 's/ $//')"
done

# The instrumentation kbuild gives C objects, by the prefix of the hooks
# the compiler calls, as the kernel's configuration asks for it.
on() { grep -qx "$1=y" "$KCONFIG"; }
want=""
on CONFIG_KASAN && ! on CONFIG_KASAN_HW_TAGS && want="$want __asan_"
on CONFIG_KCOV && on CONFIG_KCOV_INSTRUMENT_ALL && want="$want __sanitizer_cov_"
on CONFIG_KCSAN && want="$want __tsan_"
on CONFIG_KMSAN && want="$want __msan_"
on CONFIG_GCOV_KERNEL && on CONFIG_GCOV_PROFILE_ALL && want="$want __gcov_"
want="$(echo $want)"
echo "instrumentation hooks this kernel asks for: ${want:-none}"
# The hooks the compiler puts in every function it instruments; UBSAN's
# only where the code has something to check, and KCSAN's explicit
# __kcsan_* calls come from kernel headers, which the C++ side never sees.
hooks() {	# objects: the hook prefixes their undefined symbols hold
	nm -u "$@" | awk '{ print $2 }' | grep -oE '^__(asan|sanitizer_cov|tsan|msan|gcov)_' |
		sort -u | tr '\n' ' ' | sed 's/ $//'
}
ubsan_hooks() { nm -u "$@" | awk '{ print $2 }' | grep -oE '^__ubsan_' | sort -u; }
# grep reads all of nm's output: with -q it could stop at the first match,
# and nm's SIGPIPE would fail the pipeline under pipefail.
has_code() { nm --defined-only "$1" | grep ' [Tt] ' >/dev/null; }
sorted() { echo $(printf '%s\n' "$@" | sort -u); }
# Per module: its C object and its C++ objects together reference the
# hooks of what the kernel is configured with, and nothing else. A C++
# object alone may lack KASAN's or KCSAN's (a function that touches no
# memory has none), never KCOV's: every function it compiles gets one.
cxx_all=""
for m in "tavo_lib_cx25821 kelo_glue.o kelo_gpio.o kelo_klayout_check.o kelo_faces.o" \
	 "kelo_simhost simhost_main.o simhost_model.o board_model.o"; do
	set -- $m
	dir="$out/$1" c="$2"
	shift 2
	check "$(basename "$dir"): C $c references the hooks of the configured instrumentation" \
		"$(sorted $want)" "$(sorted $(hooks "$dir/$c"))"
	objs=""
	for o in "$@"; do
		has_code "$dir/$o" || continue
		objs="$objs $dir/$o"
		check "C++ $o references no hook beyond the configured ones" "" \
			"$(comm -13 <(printf '%s\n' $want | sort) <(hooks "$dir/$o" | tr ' ' '\n' | sed '/^$/d' | sort) | xargs)"
		on CONFIG_KCOV && on CONFIG_KCOV_INSTRUMENT_ALL && check "C++ $o calls KCOV's hook" "__sanitizer_cov_" \
			"$(hooks "$dir/$o" | grep -o '__sanitizer_cov_')"
	done
	cxx_all="$cxx_all$objs"
	check "$(basename "$dir"): the C++ objects reference the hooks its C object does" \
		"$(sorted $(hooks "$dir/$c"))" "$(sorted $(hooks $objs))"
done
on CONFIG_UBSAN && check "the C++ objects reference UBSAN's hooks" "__ubsan_" "$(ubsan_hooks $cxx_all)"
on CONFIG_UBSAN || check "no UBSAN hooks where the kernel has no UBSAN" "" "$(ubsan_hooks "$out"/*/*.o)"

# Global constructors: none, but where KASAN, KCSAN or GCOV register an
# object through a constructor of their own (a local _sub_I_<priority>_<n>
# of the compiler's, as kbuild's C objects have them), which the kernel
# then runs. kelo_kernel.mk checks each C++ object's own code.
check "no global constructors but the instrumentation's" "$(init_array_entries "$lib")" \
	"$(instrumentation_ctors "$lib")"
check "no C++ dynamic initialisation, no other constructor section" "" \
	"$( { nm "$lib" | grep -o '_GLOBAL__sub_[ID]_.*'; readelf -SW "$lib" | grep -oE '\.(ctors|preinit_array|dtors)'; } | sort -u | tr '\n' ' ' | sed 's/ $//')"
size "$lib" "$host" | sed "s|$out/||"
exit $fail
