#!/bin/bash
# Kernel habits stage: the C of the three kernel modules (the library, the
# simulated host, the peer benchmark module) checked as the kernel checks
# its own:
#   checkpatch.pl --strict, from the kernel source scripts/setup installs,
#     on every C file and the C headers they include; each exception is a
#     line of kernel-habits.exceptions beside this script, with its reason,
#     and an exception that no longer matches anything fails too;
#   sparse (make C=2) and W=1 for every guest kernel: no warning from
#     either, for the C and the C++ objects alike (kelo_kernel.mk gives the
#     C++ rule the kernel's C flags, W=1's among them, which is checked).
#
#   KELO_HABITS_KERNELS  kernels to build for (default: scripts/guest-kernel --list)
#   KELO_CHECKPATCH      a checkpatch.pl to use instead of the kernel source's
set -euo pipefail
case "${1:-}" in -h|--help) sed -n '2,/^[^#]/{/SPDX/d;s/^# \{0,1\}//p}' "$0"; exit 0 ;; esac
[ $# -eq 0 ] || { echo "usage: $0 (no arguments; --help tells what it does)" >&2; exit 2; }
cd "$(dirname "$0")/../.."
root="$PWD"
. scripts/lib/kernel-cache.sh
. scripts/lib/kmod.sh

exceptions=scripts/stages/kernel-habits.exceptions
out="$root/build-habits"
lib=cx25821_lib/tavo_lib_cx25821
c_files=("$lib"/*.c host/kmod/*.c bench/guest/peer_tick/*.c)
# The project's headers those C files include.
c_headers=(host/cx25821.h "$lib"/kelo.h "$lib"/kelo_os.h "$lib"/kelo_world.h "$lib"/kelo_ap.h host/kmod/*.h)
# A flag that W=1 adds to the kernel's C flags on every kernel we support.
w1_flag=-Wmissing-format-attribute
fail=0

# Seconds since START (date +%s.%N), to a tenth.
since() { printf '%.1f' "$(echo "$(date +%s.%N) - $1" | bc)"; }

# ---- checkpatch ----

# checkpatch.pl with the two files it reads beside it: from the unpacked
# kernel source of the debug kernels if there is one, else taken alone out
# of the source tarball, once per source version.
checkpatch_path() {
	local ver src dir lock
	if [ -n "${KELO_CHECKPATCH:-}" ]; then
		echo "$KELO_CHECKPATCH"
		return 0
	fi
	ver="$(kcache_src_version)" || {
		echo "kernel-habits: $kcache_src_pkg is not installed (scripts/setup installs it)" >&2
		return 1
	}
	src="$(kcache_root)/src-$ver"
	if [ -e "$src/.unpacked" ]; then
		echo "$src/scripts/checkpatch.pl"
		return 0
	fi
	dir="$(kcache_root)/checkpatch-$ver"
	exec {lock}>"$(kcache_root)/.lock-checkpatch"
	flock "$lock"
	if [ ! -e "$dir/.unpacked" ]; then
		echo "kernel-habits: taking checkpatch.pl out of $kcache_src_tar" >&2
		rm -rf "$dir"
		mkdir -p "$dir"
		tar -xJf "$kcache_src_tar" -C "$dir" --strip-components=1 --wildcards \
			'*/scripts/checkpatch.pl' '*/scripts/spelling.txt' '*/scripts/const_structs.checkpatch'
		touch "$dir/.unpacked"
	fi
	exec {lock}>&-
	echo "$dir/scripts/checkpatch.pl"
}

# Findings as "FILE TYPE LINE: message", minus the exceptions; an exception
# that matched nothing is a finding of its own.
checkpatch_run() {
	local script="$1" findings excepted=0 file type reason n t0
	t0=$(date +%s.%N)
	# One run a file, all at once: checkpatch names a CamelCase word only the
	# first time it meets it in a run, and takes a second for each file.
	local tmp i=0
	tmp="$(mktemp -d)"
	for file in "${c_files[@]}" "${c_headers[@]}"; do
		# Run elsewhere: in a git checkout it leaves a CamelCase cache file.
		(cd "$tmp" && perl "$script" --strict --no-tree --terse --show-types --no-summary \
			-f "$root/$file" | sed "s|^$root/||") > "$tmp/$i" &
		i=$((i + 1))
	done
	wait
	findings="$(for ((n = 0; n < i; n++)); do cat "$tmp/$n"; done |
		sed -nE 's/^([^:]+):([0-9]+): ([A-Z]+):([A-Z0-9_]+): (.*)$/\1 \4 \2: \3: \5/p')"
	rm -rf "$tmp"
	while read -r file type reason; do
		case "$file" in ("" | "#"*) continue ;; esac
		if [ -z "$reason" ]; then
			echo "kernel-habits: $exceptions: $file $type: no reason given"
			fail=1
		fi
		n="$(grep -c "^$file $type " <<<"$findings" || true)"
		if [ "$n" -eq 0 ]; then
			echo "kernel-habits: $exceptions: $file $type matches nothing; remove it"
			fail=1
		fi
		excepted=$((excepted + n))
		findings="$(grep -v "^$file $type " <<<"$findings" || true)"
	done < "$exceptions"
	if [ -n "$findings" ]; then
		echo "$findings" | sed 's/^/checkpatch: /'
		fail=1
	fi
	echo "kernel-habits: checkpatch --strict: $(( ${#c_files[@]} + ${#c_headers[@]} )) files," \
		"$(grep -c . <<<"$findings" || true) findings, $excepted excepted ($(since "$t0") s)"
}

# ---- sparse and W=1 ----

# Builds the three modules for kernel KVER in a fresh folder with C=2 W=1;
# prints every warning and error, and fails on any.
kbuild_run() {
	local kver="$1" dir log args n m o cxx=0 t0
	t0=$(date +%s.%N)
	eval "$(KELO_KVER="$kver" scripts/guest-kernel)"
	dir="$out/$kver"
	rm -rf "$dir"
	kmod_link_tree "$root/$lib" "$dir/lib"
	kmod_link_tree "$root/host/kmod" "$dir/host"
	kmod_link_tree "$root/bench/guest/peer_tick" "$dir/peer"
	eval "args=($(make -s -C "$lib" kbuild-args))"
	log="$dir/kbuild.log"
	{
		make -s -C "$KDIR" M="$dir/lib" "${args[@]}" C=2 W=1 -j"$(nproc)" modules &&
		make -s -C "$KDIR" M="$dir/host" KBUILD_EXTRA_SYMBOLS="$dir/lib/Module.symvers" \
			"${args[@]}" C=2 W=1 -j"$(nproc)" modules &&
		make -s -C "$KDIR" M="$dir/peer" C=2 W=1 -j"$(nproc)" modules
	} > "$log" 2>&1 || { cat "$log"; echo "kernel-habits: $kver: the build failed"; fail=1; return 0; }
	# What the compilers, sparse, objtool and modpost say, with or without a
	# file and line ("cc1plus: warning: ...", "WARNING: modpost: ...").
	n="$(grep -ciE '(^|[ :])(warning|error):|^WARNING' "$log" || true)"
	if [ "$n" -ne 0 ]; then
		cat "$log"
		fail=1
	fi
	# Each C++ object was compiled with W=1's flags.
	for m in lib host; do
		for o in $(sed -n 's/^kelo_cxx_objs := //p' "$dir/$m/Kbuild"); do
			grep -q -- " $w1_flag " "$dir/$m/.$o.cmd" 2>/dev/null || {
				echo "kernel-habits: $kver: $m/$o: compiled without W=1's $w1_flag"
				fail=1
			}
			cxx=$((cxx + 1))
		done
	done
	echo "kernel-habits: $kver: sparse (C=2) and W=1: $n warnings ($cxx C++ objects with W=1; $(since "$t0") s)"
}

TIMEFORMAT="%R"
start=$(date +%s.%N)
checkpatch_run "$(realpath "$(checkpatch_path)")"
kernels="${KELO_HABITS_KERNELS:-$(scripts/guest-kernel --list)}"
for kver in $kernels; do
	kbuild_run "$kver"
done
echo "kernel-habits: $(since "$start") s on $(nproc) CPUs"
if [ "$fail" -ne 0 ]; then
	echo "kernel-habits: FAILED" >&2
	exit 1
fi
