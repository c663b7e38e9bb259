#!/bin/bash
# check_kbuild_flags.sh KVER: the C++ rule follows kbuild's flags, in the
# library built for the kernel KVER in ./kbuild (out of the source tree, as
# scripts/guest-kbuild builds it; the module folder's Kbuild adds folder
# and object flags, then includes the library's):
#  - options that mean something to C only, which the kernel does not pass
#    today, added to the kernel's flags (KCFLAGS, as a kernel update would
#    add them) reach the C object and are left out of the C++ one; an
#    option C++ takes stays;
#  - ccflags-y, ccflags-remove-y, CFLAGS_obj.o and CFLAGS_REMOVE_obj.o act
#    on the C++ objects as on C ones, the per-object ones on that object only;
#  - a warning is an error only where kbuild makes it one for C (W=e here,
#    CONFIG_WERROR on a kernel built with it);
#  - a C++ compiler of another version than the kernel's stops the build,
#    naming both, and so does a kernel older than 6.1;
#  - with GCOV_KERNEL and GCOV_PROFILE_ALL, C and C++ objects are profiled
#    alike, GCOV_PROFILE_obj.o := n keeps either kind out, and the module's
#    only constructors are the profiling's.
set -uo pipefail
kver="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$PWD"
. "$root/tests/shared/check.sh"
. "$root/tests/dkms/kbuild_copy.sh"

cat > "$lib/Kbuild" <<EOF
ccflags-y += -DKELO_FOLDER_FLAG
ccflags-remove-y += -fno-common
CFLAGS_kelo_gpio.o += -DKELO_OBJECT_FLAG -DKELO_W=1 -DKELO_W=2
CFLAGS_REMOVE_kelo_gpio.o += -fno-strict-aliasing
include $root/cx25821_lib/tavo_lib_cx25821/Kbuild
EOF
c_only="-Wjump-misses-init -Werror=int-conversion -Wno-discarded-qualifiers"
kept="-Walloca"

kmake() {	# make arguments...: make's output in $work/make.log
	make -C "$kdir" M="$lib" "${args[@]}" KCFLAGS="$c_only $kept" -j2 "$@" modules > "$work/make.log" 2>&1
}
# The options of an object's recorded compile line, one a line.
flags() { sed -n '1s/^[a-z_]*cmd_[^ ]* := //p' "$lib/.$1.cmd" | sed 's/;.*//' | tr ' ' '\n' | sed '/^$/d'; }
has() {	# object option...: the options the object's compile line has, in order given
	local o="$1" f
	shift
	for f in "$@"; do
		flags "$o" | grep -qxF -- "$f" && printf '%s ' "$f"
	done | sed 's/ $//'
}

if kmake; then
	check "C-only options in the kernel's flags reach the C object" "$c_only" "$(has kelo_glue.o $c_only)"
	check "... and are left out of the C++ objects" "" "$(has kelo_gpio.o $c_only)$(has kelo_klayout_check.o $c_only)"
	check "an option C++ takes reaches C and C++" "$kept|$kept|$kept" \
		"$(has kelo_glue.o $kept)|$(has kelo_gpio.o $kept)|$(has kelo_klayout_check.o $kept)"
	check "ccflags-y reaches the C++ objects" "-DKELO_FOLDER_FLAG|-DKELO_FOLDER_FLAG" \
		"$(has kelo_gpio.o -DKELO_FOLDER_FLAG)|$(has kelo_klayout_check.o -DKELO_FOLDER_FLAG)"
	check "ccflags-remove-y acts on C and C++" "||" \
		"$(has kelo_glue.o -fno-common)|$(has kelo_gpio.o -fno-common)|$(has kelo_klayout_check.o -fno-common)"
	check "CFLAGS_kelo_gpio.o reaches that object only" "-DKELO_OBJECT_FLAG|" \
		"$(has kelo_gpio.o -DKELO_OBJECT_FLAG)|$(has kelo_klayout_check.o -DKELO_OBJECT_FLAG)"
	check "CFLAGS_REMOVE_kelo_gpio.o acts on that object only" "|-fno-strict-aliasing" \
		"$(has kelo_gpio.o -fno-strict-aliasing)|$(has kelo_klayout_check.o -fno-strict-aliasing)"
	check "no -Werror in the C++ compile without W=e or CONFIG_WERROR" "" "$(has kelo_gpio.o -Werror)"
	check "the C++ object's warning is only a warning" "1" \
		"$(grep -c 'warning: "KELO_W" redefined' "$work/make.log")"
else
	cat "$work/make.log"
	check "the kernel's flags with C-only options added build" "built" "failed"
fi

if kmake W=e; then
	check "W=e: the C++ object's warning stops the build" "an error" "built"
else
	check "W=e: the C++ object's warning stops the build" "1" \
		"$(grep -c 'error: "KELO_W" redefined' "$work/make.log")"
fi

# A g++ that says it is another version.
cat > "$work/g++" <<'EOF'
#!/bin/sh
case "$1" in -dumpfullversion|-dumpversion) echo 12.9.1; exit 0 ;; esac
exec g++ "$@"
EOF
chmod +x "$work/g++"
kernel_gcc="$(sed -n 's/^CONFIG_GCC_VERSION=//p' "$kdir/.config")"
kernel_gcc_dotted="$((kernel_gcc / 10000)).$((kernel_gcc / 100 % 100)).$((kernel_gcc % 100))"
if kmake KELO_CXX="$work/g++"; then
	check "a g++ of another version stops the build" "an error" "built"
else
	check "a g++ of another version stops the build, naming both" "1" \
		"$(grep -c "$work/g++ is GCC 12.9.1, but the kernel was built with GCC $kernel_gcc_dotted (CONFIG_GCC_VERSION=$kernel_gcc)" "$work/make.log")"
fi

if kmake VERSION=5 PATCHLEVEL=15; then
	check "a 5.15 kernel stops the build" "an error" "built"
else
	check "a 5.15 kernel stops the build, naming 6.1" "1" \
		"$(grep -c 'kernel 5.15 is older than 6.1, the oldest kernel the C++ rule supports' "$work/make.log")"
fi
# GCOV, which no Debian kernel is built with: make is given its two options
# as a gcov kernel's configuration would give them (the kernel's Makefile
# defines CFLAGS_GCOV either way), and modpost's errors for gcc's hooks,
# which this kernel lacks, are warnings. Nothing loads the module.
cat > "$lib/Kbuild" <<EOF
GCOV_PROFILE_kelo_faces.o := n
GCOV_PROFILE_kelo_faces_glue.o := n
include $root/cx25821_lib/tavo_lib_cx25821/Kbuild
EOF
rm -f "$lib"/*.o "$lib"/.*.cmd
profiled() { for o in "$@"; do nm -u "$lib/$o" | awk '$2 == "__gcov_init" { printf "y" }'; printf '|'; done; }
if kmake CONFIG_GCOV_KERNEL=y CONFIG_GCOV_PROFILE_ALL=y KBUILD_MODPOST_WARN=1; then
	check "GCOV: the C object and the C++ object are profiled" "y|y|" "$(profiled kelo_glue.o kelo_gpio.o)"
	check "GCOV_PROFILE_obj.o := n keeps a C and a C++ object unprofiled" "||" \
		"$(profiled kelo_faces_glue.o kelo_faces.o)"
	ko="$lib/tavo_lib_cx25821.ko"
	check "GCOV: the module's constructors are the two profiled objects' own" "2 2" \
		"$(init_array_entries "$ko") $(instrumentation_ctors "$ko")"
else
	cat "$work/make.log"
	check "the module builds with GCOV_KERNEL and GCOV_PROFILE_ALL" "built" "failed"
fi
exit $fail
